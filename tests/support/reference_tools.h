// Running the reference tools (x264, ffmpeg) from a test: a command runner, a
// check that a tool is installed, test clips and x264-made streams, and
// ffmpeg's per-frame MD5s.
#pragma once
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
  int status = -1;     // the exit status, -1 when the command did not run or did not exit
  std::string output;  // standard output (and standard error where the command merges it)
};

// Runs a shell command line built by the test itself (fixed tool names and
// temporary paths only) under the C.UTF-8 locale and collects its standard output.
CommandResult run_command(const std::string& command);

// The path in single quotes, for a command line.
std::string quoted(const std::filesystem::path& path);

// True when `tool` is on PATH.
bool have_tool(const std::string& tool);

std::vector<uint8_t> read_file(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A raw 4:2:0 clip (dir/clip.yuv) from one of ffmpeg's test sources at 25 frames
// a second, `filters` (if any) applied after it; the path, the file missing on failure.
std::filesystem::path make_test_clip(const std::filesystem::path& dir, int width, int height, int frames,
                                     const std::string& source = "testsrc", const std::string& filters = "");

// Encodes the clip with x264 and the given options into dir/<name>.264, its timing information
// saying `fps` pictures a second; empty path on failure.
std::filesystem::path encode_x264(const std::filesystem::path& dir, const std::filesystem::path& clip, int width,
                                  int height, const std::string& name, const std::string& options,
                                  const std::string& fps = "25");

// The MD5 column of ffmpeg's framemd5 output.
std::vector<std::string> framemd5_lines(std::istream& in);

// ffmpeg's single-threaded per-frame MD5s of a raw H.264 stream, as the reference files were made.
std::vector<std::string> ffmpeg_frame_md5s(const std::filesystem::path& stream);

}  // namespace testsupport

// Fails the test with a clear message when a reference tool is missing.
#define TESTSUPPORT_REQUIRE_TOOL(tool)                                                             \
  do {                                                                                             \
    if (!::testsupport::have_tool(tool))                                                           \
      FAIL() << "required reference tool '" << (tool) << "' is not installed (run scripts/setup)"; \
  } while (0)
