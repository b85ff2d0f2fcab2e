// File names of a backup's channels. A camera name comes from the host and
// becomes part of one file name, never a path of its own; and a file system
// counts a name's length in bytes, so a long name is shortened to fit.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Longest file name a file system takes, in bytes (UTF-8).
inline constexpr size_t kFileNameBytesMax = 255;
// Bytes a backup file adds to its base path: the extension "avi" or "smi".
inline constexpr size_t kBackupExtensionUnits = 3;
// UTF-16 units the backup keeps of its folder and of a camera name, and the usual
// limit of a base path.
inline constexpr size_t kBackupPathUnitsMax = 259;

// `name` with every path separator ('\' or '/'), control character and run of
// two or more dots replaced by '_', so that it cannot leave its folder.
std::u16string SafeNameComponent(std::u16string_view name);
// `path` (without its final dot) followed by the dot, its last component
// shortened at a character boundary so that the component, the dot and a
// three-character extension fit kFileNameBytesMax bytes and the whole result
// fits `maxUnits` UTF-16 units. When even an empty last component would not fit
// `maxUnits`, the result is `path` cut to fit, its dot kept.
std::u16string FitBasePath(std::u16string_view path, size_t maxUnits);
// Base path (ending in a dot) of channel `ch`'s files (0 is "CH01") named after
// its camera: "<folder>\CHnn_<camera name>.", at most kBackupPathUnitsMax units;
// a folder too long to leave room for "CHnn" still gives each channel a name of
// its own (the path then runs past the limit). An empty folder is the root of
// drive C:.
std::u16string CameraBasePath(std::u16string_view folder, int ch, std::u16string_view cameraName);
