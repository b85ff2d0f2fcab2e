// Byte-stream splitting, emulation prevention and the NAL dispatch with its
// start-up order and result codes.
#include <gtest/gtest.h>

#include "tests/avcdec/nal/nal_builder.h"
#include "avcdec/syntax/result_codes.h"

namespace avctest {
namespace {

// An SEI of payload type 240 copies its payload into the context: a window on
// what the splitter put into the RBSP buffer.
std::vector<uint8_t> sei240_payload(TestDecoder& dec, const std::vector<uint8_t>& escaped_nal) {
  dec.feed(escaped_nal);
  const AvcSeiPrivate& block = dec.ctx->sei_private;
  return std::vector<uint8_t>(block.buffer, block.buffer + block.payload_size);
}

TEST(Splitter, EmulationPreventionBytesAreRemoved) {
  TestDecoder dec;
  // 00 00 03 loses the 03; 00 00 03 00 00 03 loses both; 00 00 03 03 keeps the second 03.
  const std::vector<uint8_t> nal = {0, 0, 0, 1, 0x06, 240, 9, 0x11, 0, 0, 3, 1, 0, 0, 3, 0, 0, 3, 2, 0x80};
  EXPECT_EQ(sei240_payload(dec, nal), (std::vector<uint8_t>{0x11, 0, 0, 1, 0, 0, 0, 0, 2}));
  const std::vector<uint8_t> keep = {0, 0, 1, 0x06, 240, 4, 0x22, 0, 0, 3, 3, 0x80};
  EXPECT_EQ(sei240_payload(dec, keep), (std::vector<uint8_t>{0x22, 0, 0, 3}));
}

// Payloads whose zero bytes fall at every distance from one another and from
// the ends of the NAL unit: the splitter copies the stretches between two
// zero bytes in a row in one go, so every such boundary must still find its
// emulation-prevention byte and nothing else may be dropped.
TEST(Splitter, EmulationPreventionAtEveryDistanceFromZeroRuns) {
  TestDecoder dec;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int zero_odds : {2, 3, 5, 17}) {
    for (int size : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 64, 200, 255}) {
      std::vector<uint8_t> payload(static_cast<size_t>(size));
      for (uint8_t& b : payload) b = next() % zero_odds == 0 ? 0 : static_cast<uint8_t>(next() % 5);
      std::vector<uint8_t> rbsp = {0x06, 240, static_cast<uint8_t>(size)};
      rbsp.reserve(rbsp.size() + payload.size() + 1);
      rbsp.insert(rbsp.end(), payload.begin(), payload.end());
      rbsp.push_back(0x80);
      const std::vector<uint8_t> nal = concat({{0, 0, 0, 1}, testsupport::escape(rbsp)});
      EXPECT_EQ(sei240_payload(dec, nal), payload) << "size " << size << ", zero odds 1/" << zero_odds;
    }
  }
}

TEST(Splitter, FourByteStartCodesAndLeadingGarbage) {
  TestDecoder dec;
  auto stream = concat({{0x12, 0x34}, sps_nal({}), {0, 0}, pps_nal({})});  // extra zeros before a start code
  EXPECT_EQ(dec.feed(stream), (std::vector<int32_t>{AVCDEC_NAL_SPS, AVCDEC_NAL_PPS}));
  // The trailing zero of the four-byte start code does not stay in the SPS: its
  // bit length ends at its stop bit (checked through a re-parse of the same unit).
  EXPECT_EQ(dec.feed_one(sps_nal({})), AVCDEC_NAL_SPS);
}

TEST(Splitter, ShortNalUnitsAreNotDispatched) {
  TestDecoder dec;
  // Delimiter with one payload byte, bare end of sequence and end of stream.
  const auto stream = concat({{0, 0, 1, 0x09, 0xf0}, {0, 0, 1, 0x0a}, {0, 0, 1, 0x0b}});
  EXPECT_TRUE(dec.feed(stream).empty());
  EXPECT_EQ(dec.feed_one({0, 0, 1, 0x09, 0xf0, 0x80}), AVCDEC_NAL_IGNORED);
  EXPECT_EQ(dec.feed_one({0, 0, 1, 0x0b, 0xff, 0x80}), AVCDEC_NAL_END_OF_STREAM);
}

TEST(Splitter, OverlongNalUnitIsDroppedAndDecodingResumes) {
  TestDecoder dec(2, 6, 1);  // RBSP buffer of 2 * 6 * 384 + 4096 bytes
  std::vector<uint8_t> stream = {0, 0, 1, 0x06, 240, 1};
  stream.resize(stream.size() + dec.ctx->reader.capacity + 100, 0x55);
  const auto sps = sps_nal(SpsFields{.width_mbs_minus1 = 1, .height_map_units_minus1 = 5});
  stream.insert(stream.end(), sps.begin(), sps.end());
  EXPECT_EQ(dec.feed(stream), (std::vector<int32_t>{AVCDEC_NAL_SPS}));
  EXPECT_EQ(dec.ctx->sei_private.payload_type, 0);
}

TEST(Dispatch, UnsupportedNalUnitTypes) {
  TestDecoder dec;
  for (int type : {0, 2, 3, 4, 13, 20, 31}) {
    EXPECT_EQ(dec.feed_one(annexb_nal(0, type, {0x12, 0x80})), AVCDEC_ERR_NAL_UNSUPPORTED) << "type " << type;
  }
}

TEST(Dispatch, StartUpOrder) {
  TestDecoder dec;
  SliceFields idr;
  SliceFields p_slice;
  p_slice.idr = false;
  p_slice.slice_type = 5;
  p_slice.frame_num = 1;
  SliceFields i_slice = p_slice;
  i_slice.slice_type = 7;

  EXPECT_EQ(dec.feed_one(slice_nal(idr)), AVCDEC_ERR_NAL_NOT_READY) << "slice before any SPS";
  EXPECT_EQ(dec.feed_one(pps_nal({})), AVCDEC_ERR_PPS_SPS_MISSING);
  EXPECT_EQ(dec.ctx->startup_state, uint32_t(AVCDEC_STARTUP_NOTHING));
  EXPECT_EQ(dec.feed_one(sps_nal({})), AVCDEC_NAL_SPS);
  EXPECT_EQ(dec.ctx->startup_state, uint32_t(AVCDEC_STARTUP_SPS));
  EXPECT_EQ(dec.feed_one(slice_nal(idr)), AVCDEC_ERR_NAL_NOT_READY) << "slice before any PPS";
  EXPECT_EQ(dec.feed_one(pps_nal({})), AVCDEC_NAL_PPS);
  EXPECT_EQ(dec.ctx->startup_state, uint32_t(AVCDEC_STARTUP_PPS));
  EXPECT_EQ(dec.feed_one(slice_nal(p_slice)), AVCDEC_ERR_NAL_NOT_READY) << "P slice after its header parsed";
  EXPECT_EQ(dec.ctx->active_pps.pic_parameter_set_id, 0u) << "its header activated the sets";
  EXPECT_EQ(dec.feed_one(slice_nal(i_slice)), AVCDEC_NAL_NEW_PICTURE) << "an I slice without IDR starts decoding";
  EXPECT_EQ(dec.ctx->startup_state, uint32_t(AVCDEC_STARTUP_DECODING));
  EXPECT_EQ(dec.feed_one(slice_nal(p_slice)), AVCDEC_NAL_NEW_PICTURE);
  EXPECT_EQ(dec.feed_one(sps_nal({})), AVCDEC_NAL_SPS);
  EXPECT_EQ(dec.ctx->startup_state, uint32_t(AVCDEC_STARTUP_DECODING)) << "the state never goes back";
}

TEST(Dispatch, SeiAndIgnoredTypes) {
  TestDecoder dec;
  EXPECT_EQ(dec.feed_one(annexb_nal(0, 6, {5, 1, 0, 0x80})), AVCDEC_NAL_NEW_PICTURE);
  EXPECT_EQ(dec.feed_one(annexb_nal(0, 10, {0, 0x80})), AVCDEC_NAL_IGNORED);
  EXPECT_EQ(dec.feed_one(annexb_nal(0, 12, {0xff, 0xff, 0x80})), AVCDEC_NAL_IGNORED);
}

}  // namespace
}  // namespace avctest
