/*
 * Checks audio::MulawToLinear16 for all 256 codes against two references: the G.711 segment-table
 * expansion and ffmpeg's decoder run on the same bytes.
 */
#include <gtest/gtest.h>

#include "platform/audio/mulaw.h"
#include "tests/platform/audio/mulaw_reference.h"

namespace {

std::vector<uint8_t> AllCodes() {
  std::vector<uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  return codes;
}

TEST(Mulaw, EveryCodeExpandsAsTheG711Table) {
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(audio::MulawToLinear16(static_cast<uint8_t>(code)), mulaw_reference::Expand(static_cast<uint8_t>(code)))
        << "code " << code;
  // Worked ends: 0x00 inverts to 0xFF, segment 7 step 15, (4191 + 15*256)*4 = 32124, made
  // negative; 0xFF and 0x7F both give a zero magnitude, whatever the sign bit.
  EXPECT_EQ(audio::MulawToLinear16(0x00), -32124);
  EXPECT_EQ(audio::MulawToLinear16(0x80), 32124);
  EXPECT_EQ(audio::MulawToLinear16(0xFF), 0);
  EXPECT_EQ(audio::MulawToLinear16(0x7F), 0);
}

TEST(Mulaw, EveryCodeExpandsAsFfmpegDecodesIt) {
  std::string error;
  const std::vector<int16_t> decoded = mulaw_reference::DecodeWithFfmpeg(AllCodes(), &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(decoded.size(), 256u);
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(audio::MulawToLinear16(static_cast<uint8_t>(code)), decoded[code]) << "code " << code;
}

}  // namespace
