// Where vxhost finds a control library it is not given.
#pragma once
#include <string>

namespace vxhost {

// `file_name` (libPlotlet.so, libvidrack.so) next to this program, else `build_path` (the
// library of the build this program came from, may be empty). Empty when neither exists.
std::string FindControlLibrary(const char* file_name, const char* build_path);

}  // namespace vxhost
