// Where a control library named on vxhost's command line is: a path as given, or a bare
// file name found in the current folder, beside the program, or in this build's output.
#pragma once
#include <string>

namespace vxhost {

// The path to load; the name itself when it is found nowhere (loading then reports it).
std::string ResolveLibraryPath(const std::string& given);

}  // namespace vxhost
