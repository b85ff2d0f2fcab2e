/*
 * Runs the reference tools through a shell and turns their results into what tests compare.
 * run_command pipes a command under a UTF-8 locale and collects its standard output and exit
 * status. have_tool builds on it directly, while make_test_clip, encode_x264 and ffmpeg_frame_md5s
 * build command lines that go through run_cached_command, so a repeated run with the same inputs
 * can be served from the cache. Paths are single-quoted for the shell, and framemd5_lines keeps
 * the last comma-separated field of each non-comment line.
 */
#include "tests/support/reference_tools.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/tool_cache.h"

namespace testsupport {

CommandResult run_command(const std::string& command) {
  CommandResult result;
  // The tools read and print file names as UTF-8 whatever locale the test runs in (a bare
  // machine has none, and mediainfo then cannot open a Hangul name); C.UTF-8 is always there.
  const std::string in_utf8 = "export LC_ALL=C.UTF-8; " + command;
  FILE* pipe = popen(in_utf8.c_str(), "r");
  // When popen fails, the result keeps CommandResult's defaults: status -1 and empty output.
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  // A command ended by a signal reports -1 instead of an exit code.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool have_tool(const std::string& tool) {
  // The echo runs only when command -v succeeds, so finding "yes" means the tool is on PATH. Both
  // of command -v's own streams are discarded, so its output cannot give a false match.
  return run_command("command -v " + tool + " >/dev/null 2>&1 && echo yes").output.find("yes") != std::string::npos;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses avoid the most vexing parse. A file that cannot be opened gives an empty
  // vector.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // False when the file could not be opened or the bytes were not all written.
  return bool(out);
}

std::filesystem::path make_test_clip(const std::filesystem::path& dir, int width, int height, int frames,
                                     const std::string& source, const std::string& filters) {
  const auto path = dir / "clip.yuv";
  std::ostringstream cmd;
  // For example, source testsrc at 64x48 with filters "hflip" gives "-i
  // testsrc=size=64x48:rate=25,hflip". With no filters, no comma is added.
  cmd << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " << source << "=size=" << width << "x" << height
      << ":rate=25" << (filters.empty() ? "" : ",") << filters << " -frames:v " << frames
      << " -pix_fmt yuv420p -f rawvideo " << quoted(path);
  // The run has no inputs, so the clip depends only on the command text. The clip is the one
  // output the cache stores and restores.
  run_cached_command(cmd.str(), {}, {path});
  return path;
}

std::filesystem::path encode_x264(const std::filesystem::path& dir, const std::filesystem::path& clip, int width,
                                  int height, const std::string& name, const std::string& options,
                                  const std::string& fps) {
  const auto out = dir / (name + ".264");
  std::ostringstream cmd;
  cmd << "x264 --quiet " << options << " --input-res " << width << "x" << height << " --fps " << fps << " -o "
      << quoted(out) << " " << quoted(clip) << " 2>&1";
  // The clip's content, not its path, identifies the run to the cache, so the same clip in another
  // test's folder reuses the encoded stream.
  const CommandResult result = run_cached_command(cmd.str(), {clip}, {out});
  // A zero exit that leaves no file still counts as a failure.
  if (result.status != 0 || !std::filesystem::exists(out)) return {};
  return out;
}

std::vector<std::string> framemd5_lines(std::istream& in) {
  std::vector<std::string> md5s;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A line with no comma gives npos from find_last_of, and npos + 1 wraps to 0, so the whole
    // line is kept.
    std::string md5 = line.substr(line.find_last_of(',') + 1);
    // For example, "0, 0, 0, 1, 38016, 1234abcd" keeps " 1234abcd" after the last comma, which
    // becomes "1234abcd" here.
    md5.erase(std::remove(md5.begin(), md5.end(), ' '), md5.end());
    md5s.push_back(md5);
  }
  return md5s;
}

std::vector<std::string> ffmpeg_frame_md5s(const std::filesystem::path& stream) {
  // The trailing "-" sends the MD5 text to standard output, so the cache keeps it as the run's
  // output and the run lists no output files.
  const CommandResult result = run_cached_command(
      "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -flags unaligned "
      "-f h264 -i " +
          quoted(stream) + " -f framemd5 -pix_fmt yuv420p -",
      {stream}, {});
  std::istringstream in(result.output);
  return framemd5_lines(in);
}

}  // namespace testsupport
