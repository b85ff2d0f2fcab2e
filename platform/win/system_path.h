// How a path written by the system (UTF-16, with drive letters and backslashes) names a file here (UTF-8).
//
//  - '\' and '/' are both directory separators; the result uses '/'.
//  - A drive prefix "x:" (any letter, either case) names the folder <drive root>/<x lower-case>:
//    "c:\Storage\Capture\" is <drive root>/c/Storage/Capture/. The drive root is the environment
//    variable VIDRACK_DRIVE_ROOT when set, else $XDG_DATA_HOME/vidrack/drives, else
//    $HOME/.local/share/vidrack/drives. A drive's folder is created when a path on it is first
//    mapped, so that its root exists like a real drive's. Inside a drive path "." and ".." are
//    resolved and ".." never climbs above the drive's folder, as at a real drive's root.
//  - Any other path keeps its meaning: "\home\u\a.bmp" is /home/u/a.bmp, a relative path stays
//    relative to the working directory.
// Paths handed to the system (module file names, known folders) use '\' (HostPathToSystem), so
// the system's own string handling of separators works unchanged and they map back exactly.
#pragma once
#include <string>
#include <string_view>

namespace winplat {

std::string SystemPathToHost(std::u16string_view path);
std::u16string HostPathToSystem(std::string_view hostPath);
// The folder that holds the drive folders (not created here).
std::string DriveRootFolder();

}  // namespace winplat
