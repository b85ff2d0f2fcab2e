// Decodes a stream picture by picture through the decoder's API and hashes
// each picture's cropped planes like ffmpeg's framemd5 output. Header-only:
// the programs that use it link the decoder and its driver's helpers.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "access_units.h"
#include "avcdec/avcdec.h"
#include "md5.h"
#include "tests/support/reference_tools.h"

namespace testsupport {

// MD5 of the cropped picture (Y, Cb, Cr rows without padding).
inline std::string picture_md5(const AvcPicture& pic) {
  const int width = pic.width - pic.crop_left - pic.crop_right;
  const int height = pic.height - pic.crop_top - pic.crop_bottom;
  Md5 md5;
  for (int row = 0; row < height; ++row) {
    md5.update(pic.y + (pic.crop_top + row) * pic.luma_stride + pic.crop_left, size_t(width));
  }
  for (const uint8_t* plane : {pic.cb, pic.cr}) {
    for (int row = 0; row < height / 2; ++row) {
      md5.update(plane + (pic.crop_top / 2 + row) * pic.chroma_stride + pic.crop_left / 2, size_t(width / 2));
    }
  }
  return md5.hex_digest();
}

// A context for the largest picture of the units and 16 reference frames, with
// the plain or the SIMD kernels.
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
    if (done++ >= max_units) break;
    AvcPicture pic{};
    if (avcdec_decode(ctx, stream.data() + unit.offset, uint32_t(unit.size), 0, 0, &pic, 1) == AVCDEC_OK &&
        pic.y != nullptr) {
      out.push_back(picture_md5(pic));
      avcdec_release_output(ctx, &pic);
    }
  }
  return out;
}

inline std::vector<std::string> decode_md5s(const std::filesystem::path& path, bool simd, size_t max_units = SIZE_MAX) {
  const std::vector<uint8_t> stream = testsupport::read_file(path);
  const std::vector<AccessUnit> units = split_access_units(stream);
  AvcContext* ctx = create_decoder(units, simd);
  if (ctx == nullptr) return {};
  std::vector<std::string> out = decode_units(ctx, stream, units, max_units);
  avcdec_destroy(ctx);
  return out;
}

inline void expect_same_pictures(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "picture " << i;
}

}  // namespace testsupport
