/*
 * Looks for the library in a fixed order of places, testing each with is_regular_file through an
 * error_code so that a missing or unreadable path gives false instead of throwing.
 */
#include "host/vxhost/plotlet_location.h"

#include <filesystem>
#include <system_error>

namespace vxhost {
namespace {

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

std::string FindPlotletLibrary(const std::string& given) {
  // A path that is given but is not a file yields empty, with no fall-back to the other places.
  if (!given.empty()) return IsRegularFile(given) ? given : std::string();
  std::error_code ignored;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (!self.empty()) {
    const std::filesystem::path beside = self.parent_path() / "libPlotlet.so";
    if (IsRegularFile(beside)) return beside.string();
  }
#ifdef VXHOST_PLOTLET_BUILD_PATH
  if (IsRegularFile(VXHOST_PLOTLET_BUILD_PATH)) return VXHOST_PLOTLET_BUILD_PATH;
#endif
  return {};
}

}  // namespace vxhost
