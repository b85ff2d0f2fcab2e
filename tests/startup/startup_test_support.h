// Helpers of the start-up program's tests: files, system paths, code page 949 text.
#pragma once
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/system_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace startup_test {

using testsupport::ScopedEnv;
using testsupport::TempDir;

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path as the system names it (backslashes), with a trailing separator for folders.
inline std::u16string SystemPath(const std::filesystem::path& path) {
  return winplat::HostPathToSystem(path.string());
}
inline std::u16string SystemFolder(const std::filesystem::path& folder) { return SystemPath(folder) + u"\\"; }

// UTF-8 text re-encoded into another character set through iconv.
inline std::string Encode(const std::string& utf8, const char* charset) {
  iconv_t converter = iconv_open(charset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert to " << charset;
    return std::string();
  }
  std::string in = utf8;
  std::string out(in.size() * 4 + 16, '\0');
  char* inPointer = in.data();
  size_t inLeft = in.size();
  char* outPointer = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) ADD_FAILURE() << "iconv failed";
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace startup_test
