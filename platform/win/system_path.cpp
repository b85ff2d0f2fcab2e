/*
 * Maps system-style paths to host paths. A drive-letter path is rebuilt under DriveRootFolder from
 * normalised components, and the drive's folder is created on the way. Any other path only has its
 * backslashes turned into slashes. HostPathToSystem goes the other way by widening and turning
 * slashes into backslashes. Narrow and Widen replace malformed text rather than fail.
 */
#include "platform/win/system_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/win/utf.h"

namespace winplat {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDriveLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// mkdir -p; failures show up later when the path is used.
void MakeFolders(const std::string& path) {
  // Starts at 1 so that a leading slash is never passed alone, and mkdir errors such as an
  // existing folder are ignored. For example, /a/b calls mkdir for /a, then for /a/b.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

// Splits on either separator, dropping "." and resolving ".." without leaving the top.
std::vector<std::string> NormalisedComponents(std::string_view rest) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsSeparator(rest[i])) continue;
    std::string part(rest.substr(start, i - start));
    start = i + 1;
    // Doubled and trailing separators produce empty parts, which are dropped; the caller restores
    // a trailing separator.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." at the top is dropped, so "..\..\x" gives just x.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

std::string DriveRootFolder() {
  // An empty variable counts as unset.
  std::string root = EnvOrEmpty("VIDRACK_DRIVE_ROOT");
  if (!root.empty()) return root;
  std::string data = EnvOrEmpty("XDG_DATA_HOME");
  // When HOME is unset too, the result begins with "/.local/share".
  if (data.empty()) data = EnvOrEmpty("HOME") + "/.local/share";
  return data + "/vidrack/drives";
}

std::string SystemPathToHost(std::u16string_view path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':') {
    // OR-ing with 0x20 lower-cases an ASCII letter, so 'C' becomes 'c'.
    char letter = static_cast<char>(path[0] | 0x20);
    std::string drive = DriveRootFolder() + "/" + letter;
    MakeFolders(drive);
    std::string rest = Narrow(path.substr(2));
    std::string mapped = drive;
    for (const auto& part : NormalisedComponents(rest)) mapped += "/" + part;
    // Keeps a trailing separator, so "c:\Out\" gives .../c/Out/. A bare "c:" gives the drive
    // folder itself.
    if (!rest.empty() && IsSeparator(rest.back())) mapped += "/";
    return mapped;
  }
  // No drive letter: only the separators change, so relative paths and ".." stay as written.
  std::string mapped = Narrow(path);
  for (char& c : mapped) {
    if (c == '\\') c = '/';
  }
  return mapped;
}

std::u16string HostPathToSystem(std::string_view hostPath) {
  std::u16string path = Widen(hostPath);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

}  // namespace winplat
