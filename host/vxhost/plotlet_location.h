// Where the demo finds the message-relay control library.
#pragma once
#include <string>

namespace vxhost {

// The given path if it names a file; else libPlotlet.so next to this program; else the
// library of the build this program came from. Empty when none exists.
std::string FindPlotletLibrary(const std::string& given);

}  // namespace vxhost
