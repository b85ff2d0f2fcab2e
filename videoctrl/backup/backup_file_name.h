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

// `name` with every path separator ('\' or '/'), control character and run of
// two or more dots replaced by '_', so that it cannot leave its folder.
std::u16string SafeNameComponent(std::u16string_view name);
// `path` (without its final dot) followed by the dot, its last component
// shortened at a character boundary so that the component, the dot and a
// three-character extension fit kFileNameBytesMax bytes and the whole result
// fits `maxUnits` UTF-16 units. When even an empty last component would not fit
// `maxUnits`, the result is `path` cut to fit, its dot kept.
std::u16string FitBasePath(std::u16string_view path, size_t maxUnits);
