// Running the reference tools (x264, ffmpeg) from a test: a temporary directory,
// a command runner that captures output, and a check that a tool is installed.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vidrack_probe_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a command line (paths in it are the test's own temporary files) and
// returns its standard output and error; status receives the exit status.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  *status = pclose(pipe);
  return output;
}

inline bool ToolInstalled(const std::string& tool) {
  int status = 0;
  RunCommand("command -v " + tool, &status);
  return status == 0;
}

// Fails the test with a clear message when a reference tool is missing.
#define REQUIRE_TOOL(tool)                                                                          \
  do {                                                                                              \
    if (!ToolInstalled(tool)) FAIL() << "reference tool '" << (tool) << "' not found; run scripts/setup"; \
  } while (0)

inline std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
