// The RBSP bit reader: code values, bounds at the end of the NAL unit and
// more_rbsp_data().
#include <gtest/gtest.h>

#include <vector>

#include "tests/avcdec/nal/nal_builder.h"
#include "avcdec/syntax/bit_reader.h"

namespace avctest {
namespace {

// A reader over `bytes`, the last of which holds the stop bit.
struct Reader {
  explicit Reader(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    r.buffer = data.data();
    r.capacity = uint32_t(data.size());
    avcdec_reader_load(&r, uint32_t(data.size() - 1) * 8, uint32_t(data.size()));
  }
  std::vector<uint8_t> data;
  AvcBitReader r{};
};

TEST(BitReader, ExpGolombCodes) {
  // ue: 1, 010, 011, 00100 -> 0, 1, 2, 3; se: codeNum 0..4 -> 0, 1, -1, 2, -2.
  BitWriter w;
  w.u(1, 1);
  w.u(3, 2);
  w.u(3, 3);
  w.u(5, 4);
  for (uint32_t code : {0u, 1u, 2u, 3u, 4u}) w.ue(code);
  w.ue(0xfffffffeu);  // 31 leading zeros: the longest code read exactly
  w.trailing();
  Reader rd(w.bytes());
  EXPECT_EQ(avcdec_read_ue(&rd.r), 0u);
  EXPECT_EQ(avcdec_read_ue(&rd.r), 1u);
  EXPECT_EQ(avcdec_read_ue(&rd.r), 2u);
  EXPECT_EQ(avcdec_read_ue(&rd.r), 3u);
  for (int32_t expected : {0, 1, -1, 2, -2}) EXPECT_EQ(avcdec_read_se(&rd.r), expected);
  EXPECT_EQ(avcdec_read_ue(&rd.r), 0xfffffffeu);
  EXPECT_EQ(rd.r.failed, 0u);
}

TEST(BitReader, FixedLengthReadsAcrossBytes) {
  Reader rd({0xde, 0xad, 0xbe, 0xef, 0x12, 0x80});
  EXPECT_EQ(avcdec_read_bits(4, &rd.r), 0xdu);
  EXPECT_EQ(avcdec_read_bits(32, &rd.r), 0xeadbeef1u);
  EXPECT_EQ(avcdec_read_bits(4, &rd.r), 0x2u);
  EXPECT_EQ(rd.r.failed, 0u);
}

TEST(BitReader, LastBitsReadAndConsumingPastTheEndFails) {
  Reader rd({0xff, 0x81});
  EXPECT_EQ(avcdec_read_bits(16, &rd.r), 0xff81u) << "the stop-bit byte still reads";
  EXPECT_EQ(rd.r.failed, 0u);
  EXPECT_EQ(avcdec_peek_bits32(&rd.r), 0u) << "peeks past the end see zeros";
  EXPECT_EQ(avcdec_read_bits(1, &rd.r), 0u);
  EXPECT_EQ(rd.r.failed, 1u);
  EXPECT_EQ(rd.r.bit_pos, 16u);

  Reader zeros({0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
  avcdec_read_ue(&zeros.r);
  EXPECT_EQ(zeros.r.failed, 1u) << "no code of more than 31 leading zeros";

  Reader partial({0x00, 0x01});  // ue with 15 leading zeros and no bits after the marker
  avcdec_read_ue(&partial.r);
  EXPECT_EQ(partial.r.failed, 1u);
}

TEST(BitReader, MoreRbspData) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t position;
    int expected;
  };
  const Case cases[] = {
      {{0xaa, 0x80}, 0, 1},   // before the last byte
      {{0xaa, 0x80}, 8, 0},   // at the stop bit
      {{0xaa, 0x40}, 8, 1},   // one data bit, then the stop bit
      {{0xaa, 0x40}, 9, 0},
      {{0xaa, 0x41}, 9, 1},   // bits after the "stop bit": it was not the last one
      {{0xaa, 0x80}, 16, 0},  // at the end of the last byte
      {{0xaa, 0x80}, 40, 0},  // far past the end
  };
  for (const Case& c : cases) {
    Reader rd(c.bytes);
    rd.r.bit_pos = c.position;
    EXPECT_EQ(avcdec_more_rbsp_data(&rd.r), c.expected) << "position " << c.position;
  }
}

}  // namespace
}  // namespace avctest
