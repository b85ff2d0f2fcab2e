#include "host/vxhost/library_location.h"

#include <filesystem>
#include <system_error>

namespace vxhost {
namespace {

bool IsFile(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

// The folders this build puts the control libraries in.
constexpr const char* kBuildFolders[] = {
#ifdef VXHOST_PLOTLET_BUILD_DIR
    VXHOST_PLOTLET_BUILD_DIR,
#endif
#ifdef VXHOST_VIDRACK_BUILD_DIR
    VXHOST_VIDRACK_BUILD_DIR,
#endif
    "",
};

}  // namespace

std::string ResolveLibraryPath(const std::string& given) {
  // A name with a folder in it is taken as it stands.
  if (given.empty() || given.find('/') != std::string::npos || IsFile(given)) return given;
  std::error_code ignored;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (!self.empty() && IsFile(self.parent_path() / given)) return (self.parent_path() / given).string();
  for (const char* folder : kBuildFolders) {
    if (folder[0] == 0) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / given;
    if (IsFile(candidate)) return candidate.string();
  }
  return given;
}

}  // namespace vxhost
