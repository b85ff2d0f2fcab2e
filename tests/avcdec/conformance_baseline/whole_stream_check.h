// Test helper shared by the whole-stream test programs: conformance streams
// against their reference per-frame MD5s (skipped when the streams are not
// present), and x264-made streams against ffmpeg's framemd5 output, each with
// the plain and with the SIMD kernels.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "avcdec/intra_stream/stream_md5.h"

namespace wholestream {

inline bool conformance_present() {
  return std::filesystem::exists(avctest::conformance_dir() / "streams.tsv");
}

// Set (to anything but 0) where the streams are known to be present, as in CI:
// a test that needs them then fails instead of skipping when they are missing.
inline bool conformance_required() {
  const char* required = std::getenv("AVC_CONFORMANCE_REQUIRED");
  return required != nullptr && *required != 0 && std::string(required) != "0";
}

#define WHOLESTREAM_REQUIRE_CONFORMANCE()                                                              \
  do {                                                                                                 \
    if (!::wholestream::conformance_present()) {                                                       \
      if (::wholestream::conformance_required())                                                       \
        FAIL() << "conformance streams not found at " << ::avctest::conformance_dir()                  \
               << " although AVC_CONFORMANCE_REQUIRED is set (set AVC_CONFORMANCE_DIR)";               \
      GTEST_SKIP() << "conformance streams not found at " << ::avctest::conformance_dir()              \
                   << " (set AVC_CONFORMANCE_DIR)";                                                    \
    }                                                                                                  \
  } while (0)

// Names "dir/stream" (no extension) of the streams.tsv rows under `dir`, in
// scope or out of it.
inline std::vector<std::string> listed_streams(const std::string& dir, bool in_scope) {
  std::vector<std::string> names;
  for (const avctest::ConformanceStream& s : avctest::conformance_streams()) {
    if (s.path.rfind(dir + "/", 0) != 0 || s.in_scope != in_scope) continue;
    names.push_back(std::filesystem::path(s.path).replace_extension().string());
  }
  return names;
}

// ffmpeg's single-threaded per-frame MD5s of `stream`, as the references were made.
inline std::vector<std::string> reference_md5s(const std::filesystem::path& stream) {
  const auto result = avctest::run_command("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -flags unaligned -i " +
                                           avctest::quoted(stream) + " -f framemd5 -pix_fmt yuv420p -");
  std::istringstream in(result.output);
  return streammd5::framemd5_lines(in);
}

// Every picture of `stream` equals ffmpeg's, with both kernel sets.
inline void expect_matches_ffmpeg(const std::filesystem::path& stream, size_t frames) {
  const std::vector<std::string> expected = reference_md5s(stream);
  ASSERT_EQ(expected.size(), frames) << "ffmpeg decoded an unexpected number of frames of " << stream;
  {
    SCOPED_TRACE("plain kernels");
    streammd5::expect_same_pictures(expected, streammd5::decode_md5s(stream, false));
  }
  {
    SCOPED_TRACE("SIMD kernels");
    streammd5::expect_same_pictures(expected, streammd5::decode_md5s(stream, true));
  }
}

// An encoder run: a test clip of the given size encoded by x264 with `options`
// (MATRIX is replaced by the path of a custom matrix file).
struct EncodeCase {
  const char* name;
  int width;
  int height;
  int frames;
  const char* options;
};

inline void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// Quantisation matrices in x264's matrix file format, different per list.
inline const char* custom_matrix_text() {
  return "INTRA4X4_LUMA = 6,13,20,28,13,20,28,32,20,28,32,37,28,32,37,42\n"
         "INTRA4X4_CHROMAU = 8,14,22,30,14,22,30,34,22,30,34,40,30,34,40,45\n"
         "INTRA4X4_CHROMAV = 10,16,24,32,16,24,32,36,24,32,36,42,32,36,42,48\n"
         "INTER4X4_LUMA = 10,14,20,24,14,20,24,27,20,24,27,30,24,27,30,34\n"
         "INTER4X4_CHROMAU = 12,16,22,26,16,22,26,29,22,26,29,32,26,29,32,36\n"
         "INTER4X4_CHROMAV = 14,18,24,28,18,24,28,31,24,28,31,34,28,31,34,38\n"
         "INTRA8X8_LUMA = 6,10,13,16,18,23,25,27,10,11,16,18,23,25,27,29,13,16,18,23,25,27,29,31,"
         "16,18,23,25,27,29,31,33,18,23,25,27,29,31,33,36,23,25,27,29,31,33,36,38,25,27,29,31,33,36,38,40,"
         "27,29,31,33,36,38,40,42\n"
         "INTER8X8_LUMA = 9,13,15,17,19,21,22,24,13,13,17,19,21,22,24,25,15,17,19,21,22,24,25,27,"
         "17,19,21,22,24,25,27,28,19,21,22,24,25,27,28,30,21,22,24,25,27,28,30,32,22,24,25,27,28,30,32,33,"
         "24,25,27,28,30,32,33,35\n";
}

// Encodes the case with x264 (moving test pattern, one thread); empty path on failure.
inline std::filesystem::path encode(const avctest::TempDir& dir, const EncodeCase& c) {
  const auto clip = avctest::make_test_clip(dir, c.width, c.height, c.frames);
  std::string options = c.options;
  const size_t matrix = options.find("MATRIX");
  if (matrix != std::string::npos) {
    const auto path = dir.path() / "matrix.cfg";
    std::ofstream(path) << custom_matrix_text();
    options.replace(matrix, 6, avctest::quoted(path));
  }
  return avctest::encode_x264(dir, clip, c.width, c.height, c.name, options + " --threads 1");
}

// Encodes `c` with x264 and checks every decoded picture against ffmpeg's.
inline void expect_encoded_stream_matches_ffmpeg(const EncodeCase& c) {
  AVCTEST_REQUIRE_TOOL("x264");
  AVCTEST_REQUIRE_TOOL("ffmpeg");
  avctest::TempDir dir;
  const auto stream = encode(dir, c);
  ASSERT_FALSE(stream.empty()) << "x264 failed for " << c.options;
  expect_matches_ffmpeg(stream, size_t(c.frames));
}

inline std::string kernel_suffix(bool simd) { return simd ? "_simd" : "_plain"; }

inline std::string stream_test_name(const std::string& relative, bool simd) {
  std::string name = relative.substr(relative.find('/') + 1);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + kernel_suffix(simd);
}

}  // namespace wholestream
