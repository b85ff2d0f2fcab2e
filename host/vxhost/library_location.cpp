#include "host/vxhost/library_location.h"

#include <filesystem>
#include <system_error>

namespace vxhost {
namespace {

bool IsFile(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

std::string FindControlLibrary(const char* file_name, const char* build_path) {
  std::error_code ignored;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (!self.empty()) {
    const std::filesystem::path beside = self.parent_path() / file_name;
    if (IsFile(beside)) return beside.string();
  }
  if (build_path && *build_path && IsFile(build_path)) return build_path;
  return {};
}

}  // namespace vxhost
