// Test helper: temporary directories, running the reference tools (x264,
// ffmpeg) and the decoder's driver, and the conformance stream list.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace avctest {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "avcdec_test_XXXXXX").string();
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

struct CommandResult {
  int status = -1;
  std::string output;  // standard output (and standard error when merged)
};

// Runs a shell command line built by the test itself (fixed tool names and
// temporary paths only) and collects its standard output.
inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// True when `tool` is on PATH; a test that needs it fails with a clear message otherwise.
inline bool have_tool(const std::string& tool) {
  return run_command("command -v " + tool + " >/dev/null 2>&1 && echo yes").output.find("yes") != std::string::npos;
}

#define AVCTEST_REQUIRE_TOOL(tool)                                                               \
  do {                                                                                           \
    if (!::avctest::have_tool(tool)) FAIL() << "required reference tool '" << tool << "' is not installed (run scripts/setup)"; \
  } while (0)

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes a small raw 4:2:0 clip with ffmpeg's test source.
inline std::filesystem::path make_test_clip(const TempDir& dir, int width, int height, int frames) {
  const auto path = dir.path() / "clip.yuv";
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" << width << "x" << height
      << ":rate=25 -frames:v " << frames << " -pix_fmt yuv420p -f rawvideo " << quoted(path);
  run_command(cmd.str());
  return path;
}

// Encodes the clip with x264 and the given options; empty path on failure.
inline std::filesystem::path encode_x264(const TempDir& dir, const std::filesystem::path& clip, int width, int height,
                                         const std::string& name, const std::string& options) {
  const auto out = dir.path() / (name + ".264");
  std::ostringstream cmd;
  cmd << "x264 --quiet " << options << " --input-res " << width << "x" << height << " --fps 25 -o " << quoted(out)
      << " " << quoted(clip) << " 2>&1";
  const auto result = run_command(cmd.str());
  if (result.status != 0 || !std::filesystem::exists(out)) return {};
  return out;
}

// Conformance streams: directory and the streams.tsv rows.
struct ConformanceStream {
  std::string path;  // relative to the conformance directory
  bool in_scope = false;
  std::string scope_note;
};

inline std::filesystem::path conformance_dir() {
  if (const char* env = std::getenv("AVC_CONFORMANCE_DIR")) return env;
  return std::filesystem::path(PROJECT_SOURCE_DIR) / ".." / "shared" / "conformance";
}

inline std::vector<ConformanceStream> conformance_streams() {
  std::vector<ConformanceStream> streams;
  std::ifstream in(conformance_dir() / "streams.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 5) continue;
    streams.push_back({cols[0], cols[4] == "YES", cols[4]});
  }
  return streams;
}

#ifdef AVCDEC_DEC_PATH
inline std::string decoder_tool() { return AVCDEC_DEC_PATH; }
#endif

}  // namespace avctest
