/*
 * Gets the program's path from GetModuleFileNameW for the null module and cuts it after its last
 * separator. GetProgramFolder does this once into a function-local static; GetModuleFolder does it
 * on every call.
 */
#include "startup/program_folder.h"

#include <vector>

#include "platform/win/last_error.h"
#include "platform/win/module_path.h"

namespace {

// The whole path of the program: the buffer grows until the name fits, because a cut name would
// name another folder.
std::u16string ProgramPath() {
  std::vector<WCHAR> buffer(1040);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::u16string();
    // The name is whole if it is shorter than the buffer less one, or if the error is not
    // ERROR_INSUFFICIENT_BUFFER; otherwise it was cut.
    if (length < buffer.size() - 1 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return std::u16string(buffer.data(), length);
    }
    // The buffer doubles from 1040 characters, and the largest size tried is 1040 * 1024 =
    // 1064960. A name cut even at that size gives an empty path.
    if (buffer.size() > (1u << 20)) return std::u16string();
    buffer.resize(buffer.size() * 2);
  }
}

std::u16string CutAfter(const std::u16string& path, size_t separator) {
  // The separator is kept, so "c:\app\x.exe" gives "c:\app\"; a path with no separator gives an
  // empty string.
  return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

}  // namespace

const std::u16string& GetProgramFolder() {
  static const std::u16string folder = [] {
    const std::u16string path = ProgramPath();
    return CutAfter(path, path.rfind(u'\\'));
  }();
  return folder;
}

std::u16string GetModuleFolder() {
  const std::u16string path = ProgramPath();
  const size_t backslash = path.rfind(u'\\');
  return CutAfter(path, backslash != std::u16string::npos ? backslash : path.rfind(u'/'));
}
