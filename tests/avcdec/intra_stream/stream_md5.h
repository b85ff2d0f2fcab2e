// Test helper: decodes a stream picture by picture through the API and
// hashes each picture's cropped planes like the reference decoder's framemd5
// output, and finds conformance streams with their reference MD5s.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access_units.h"
#include "avcdec/avcdec.h"
#include "avcdec/nal/stream_tools.h"
#include "md5.h"

namespace streammd5 {

// MD5 of the cropped picture (Y, Cb, Cr rows without padding).
inline std::string picture_md5(const AvcPicture& pic) {
  const int width = pic.width - pic.crop_left - pic.crop_right;
  const int height = pic.height - pic.crop_top - pic.crop_bottom;
  Md5 md5;
  // Rows go into one running digest in Y, Cb, Cr order. Each row starts at the crop offset in its
  // plane's own stride, so padding between rows never enters the hash.
  for (int row = 0; row < height; ++row) {
    md5.update(pic.y + (pic.crop_top + row) * pic.luma_stride + pic.crop_left, size_t(width));
  }
  // Chroma uses half the visible width and height, as for 4:2:0 planes, so an odd size or crop
  // rounds down.
  for (const uint8_t* plane : {pic.cb, pic.cr}) {
    for (int row = 0; row < height / 2; ++row) {
      md5.update(plane + (pic.crop_top / 2 + row) * pic.chroma_stride + pic.crop_left / 2, size_t(width / 2));
    }
  }
  return md5.hex_digest();
}

// The configuration takes the largest width and height in macroblocks over all access units, so
// one decoder fits every picture of the stream. simd false selects the AVCDEC_CPU_CMOV level, and
// a failed create returns null without setting up any kernels.
inline AvcContext* create_decoder(const std::vector<AccessUnit>& units, bool simd) {
  AvcConfig cfg{};
  for (const AccessUnit& unit : units) {
    cfg.max_width_mbs = std::max(cfg.max_width_mbs, unit.width_mbs);
    cfg.max_height_mbs = std::max(cfg.max_height_mbs, unit.height_mbs);
  }
  cfg.ref_frames = 16;
  AvcContext* ctx = avcdec_create(&cfg);
  if (ctx != nullptr) avcdec_init_dsp(ctx, simd ? avcdec_cpu_level() : AVCDEC_CPU_CMOV);
  return ctx;
}

// Decodes up to max_units access units of `stream` with `ctx`; the MD5 of every picture returned.
inline std::vector<std::string> decode_units(AvcContext* ctx, const std::vector<uint8_t>& stream,
                                             const std::vector<AccessUnit>& units, size_t max_units) {
  std::vector<std::string> out;
  size_t done = 0;
  for (const AccessUnit& unit : units) {
    // done counts every access unit fed, including those that return no picture, so max_units
    // bounds units decoded rather than pictures returned.
    if (done++ >= max_units) break;
    AvcPicture pic{};
    // A picture counts only when the call succeeds and sets a luma plane; each hashed picture is
    // released at once.
    if (avcdec_decode(ctx, stream.data() + unit.offset, uint32_t(unit.size), 0, 0, &pic, 1) == AVCDEC_OK &&
        pic.y != nullptr) {
      out.push_back(picture_md5(pic));
      avcdec_release_output(ctx, &pic);
    }
  }
  return out;
}

inline std::vector<std::string> decode_md5s(const std::filesystem::path& path, bool simd,
                                            size_t max_units = SIZE_MAX) {
  const std::vector<uint8_t> stream = avctest::read_file(path);
  const std::vector<AccessUnit> units = split_access_units(stream);
  AvcContext* ctx = create_decoder(units, simd);
  // A decoder that cannot be created yields an empty list, which expect_same_pictures then
  // rejects.
  if (ctx == nullptr) return {};
  std::vector<std::string> out = decode_units(ctx, stream, units, max_units);
  avcdec_destroy(ctx);
  return out;
}

inline std::vector<std::string> framemd5_lines(std::istream& in) {
  std::vector<std::string> md5s;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and '#' header lines are skipped.
    if (line.empty() || line[0] == '#') continue;
    // The digest is the text after the last comma, with spaces removed. For "0, 0, 0, 1, 152064,
    // <digest>" only <digest> is kept. A line with no comma is taken whole, because npos + 1 wraps
    // to 0.
    std::string md5 = line.substr(line.find_last_of(',') + 1);
    md5.erase(std::remove(md5.begin(), md5.end(), ' '), md5.end());
    md5s.push_back(md5);
  }
  return md5s;
}

inline std::vector<std::string> ffmpeg_md5s(const std::filesystem::path& stream) {
  const auto result = avctest::run_command("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i " +
                                           avctest::quoted(stream) + " -f framemd5 -pix_fmt yuv420p -");
  std::istringstream in(result.output);
  return framemd5_lines(in);
}

inline void expect_same_pictures(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  ASSERT_FALSE(expected.empty());
  // The counts must match before any picture is compared, so one missing picture stops the check
  // instead of shifting every later comparison.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "picture " << i;
}

// A conformance stream (directory/name without extension) and its reference MD5s.
struct Conformance {
  std::filesystem::path stream;
  std::vector<std::string> md5s;
};

inline Conformance find_conformance(const std::string& relative) {
  const auto base = avctest::conformance_dir() / relative;
  const auto dir = base.parent_path();
  Conformance c;
  // Every extension is tried and the last existing one wins: with both .264 and .jvt present, the
  // .jvt file is used.
  for (const char* ext : {".jsv", ".264", ".h264", ".26l", ".jvt"}) {
    const auto candidate = dir / (base.filename().string() + ext);
    if (std::filesystem::exists(candidate)) c.stream = candidate;
  }
  if (c.stream.empty()) return c;
  // Reference MD5s are read from ffmpeg-framemd5/<stream file name>.framemd5 beside the stream; a
  // missing file reads as no lines, which expect_conformance reports.
  std::ifstream ref(dir / "ffmpeg-framemd5" / (c.stream.filename().string() + ".framemd5"));
  c.md5s = framemd5_lines(ref);
  return c;
}

// Every picture of a conformance stream against its reference, with the chosen kernels.
inline void expect_conformance(const std::string& relative, bool simd) {
  const Conformance c = find_conformance(relative);
  if (!std::filesystem::is_directory(avctest::conformance_dir()))
    GTEST_SKIP() << "conformance streams not present (set AVC_CONFORMANCE_DIR)";
  ASSERT_FALSE(c.stream.empty()) << "conformance stream " << relative << " is missing";
  ASSERT_FALSE(c.md5s.empty()) << "reference MD5s of " << relative << " are missing";
  expect_same_pictures(c.md5s, decode_md5s(c.stream, simd));
}

}  // namespace streammd5
