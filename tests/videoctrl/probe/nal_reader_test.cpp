/*
 * Checks the bit reader and the NAL unescaper at their edges: Exp-Golomb codes up to the 32-bit
 * limit, reads that run past the data, emulation-prevention removal, and the capacity of the
 * output buffer. Test bits are built with BitWriter and then moved into exact-size heap blocks by
 * Exact, so any read beyond the input lands outside its allocation.
 */
#include "videoctrl/common/nal_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/videoctrl/probe/bit_writer.h"

namespace {

// Copies the bytes into a heap block of exactly their size, so the sanitizer
// build sees any read past them.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& bytes) {
  auto block = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.get());
  return block;
}

// One ue(v) code as a string of '0' and '1' characters, the value ReadUe must return for it, and
// whether the reader's error flag must be set afterwards.
struct UeCase {
  const char* bits;
  uint32_t value;
  bool error;
};

TEST(BitReader, ReadUeCodes) {
  // Worked example: "00111" has two leading zeros, so the two bits after the 1 ("11" = 3) are
  // added to 2^2 - 1, giving 6; the same rule gives (2^31 - 1) + (2^31 - 1) = 0xFFFFFFFE for 31
  // zeros.
  const UeCase cases[] = {
      {"1", 0, false},
      {"010", 1, false},
      {"011", 2, false},
      {"00111", 6, false},
      {"0001000", 7, false},
      {"000000011111111", 254, false},
      // 31 leading zeros: the largest value 32 bits hold.
      {"0000000000000000000000000000000" "1" "1111111111111111111111111111111", 0xFFFFFFFEu, false},
      // 32 leading zeros cannot be held: a read error, never a shift by 32.
      {"00000000000000000000000000000000" "1" "00000000000000000000000000000000", 0xFFFFFFFFu, true},
      {"0000000000000000000000000000000000000000", 0xFFFFFFFFu, true},
      // A code cut by the end of the data.
      {"000000001", 255, true},
      {"00000000", 127, true},
  };
  for (const UeCase& c : cases) {
    SCOPED_TRACE(c.bits);
    BitWriter w;
    w.bits(c.bits);
    auto bytes = Exact(w.bytes());
    BitReader reader;
    InitBitReader(&reader, bytes.get(), static_cast<int32_t>(w.bytes().size()));
    EXPECT_EQ(ReadUe(&reader), c.value);
    EXPECT_EQ(reader.error, c.error);
  }
}

TEST(BitReader, ReadBitsAcrossBytesAndPastTheEnd) {
  const std::vector<uint8_t> data = {0xA5, 0x3C, 0xFF, 0x01, 0x80};
  auto bytes = Exact(data);
  BitReader reader;
  InitBitReader(&reader, bytes.get(), 5);
  EXPECT_EQ(ReadBits(&reader, 3), 0x5u);        // 101
  EXPECT_EQ(ReadBits(&reader, 7), 0x14u);       // 00101 00
  EXPECT_EQ(ReadBit(&reader), 1u);
  EXPECT_EQ(ReadBits(&reader, 32), 0xE7F80C00u);  // 11100 11111111 00000001 10000000, 000 past the end
  // The overrun leaves the reader at its end with error set, and every later read below returns 0.
  EXPECT_TRUE(BitReaderAtEnd(&reader));
  EXPECT_TRUE(reader.error);
  EXPECT_EQ(ReadBit(&reader), 0u);
  EXPECT_EQ(ReadBits(&reader, 32), 0u);

  InitBitReader(&reader, bytes.get(), 5);
  // Reading exactly to the last bit is not an error: 32 and then 8 bits consume all five bytes
  // with error still clear.
  EXPECT_EQ(ReadBits(&reader, 32), 0xA53CFF01u);
  EXPECT_EQ(ReadBits(&reader, 8), 0x80u);
  EXPECT_FALSE(reader.error);
  // A zero-width read gives 0, and a width above 32 is refused with 0.
  EXPECT_EQ(ReadBits(&reader, 0), 0u);
  EXPECT_EQ(ReadBits(&reader, 33), 0u);

  InitBitReader(&reader, bytes.get(), 0);
  EXPECT_EQ(ReadUe(&reader), 0u);
  EXPECT_TRUE(BitReaderAtEnd(&reader));
}

struct UnescapeCase {
  std::vector<uint8_t> input;  // header byte first
  std::vector<uint8_t> rbsp;
};

TEST(UnescapeNal, DropsEmulationPreventionBytes) {
  // Header byte 0x67 splits into nal_ref_idc 3 (bits 6-5) and nal_unit_type 7 (low five bits);
  // each 00 00 03 inside the body loses its 03, while 00 03 without two zeros in front is copied
  // unchanged.
  const UnescapeCase cases[] = {
      {{0x67, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
      {{0x67, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02, 0x09}, {0x00, 0x00, 0x00, 0x00, 0x02, 0x09}},
      // In the last three bytes the escape is kept as it stands.
      {{0x67, 0x42, 0x00, 0x00, 0x03}, {0x42, 0x00, 0x00, 0x03}},
      {{0x67, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x03}},
      {{0x67, 0x00, 0x03, 0x01}, {0x00, 0x03, 0x01}},
      {{0x67}, {}},
  };
  for (const UnescapeCase& c : cases) {
    auto bytes = Exact(c.input);
    uint8_t buffer[16] = {};
    NalUnit nal{-1, -1, -1, buffer, sizeof(buffer)};
    ASSERT_EQ(UnescapeNal(&nal, bytes.get(), static_cast<int32_t>(c.input.size())), 0);
    EXPECT_EQ(nal.nal_unit_type, 7);
    EXPECT_EQ(nal.nal_ref_idc, 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + nal.rbsp_length), c.rbsp);
  }
}

TEST(UnescapeNal, HeaderFieldsAndBufferLimits) {
  // Four guard bytes sit after the eight that the NalUnit is told it owns; they must still read
  // 0xEE after every call.
  uint8_t guarded[8 + 4];
  std::fill(std::begin(guarded), std::end(guarded), 0xEE);
  NalUnit nal{0, 0, 0, guarded, 8};
  const std::vector<uint8_t> input = {0x27, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 3, 1};
  auto bytes = Exact(input);
  // 0x27 splits into nal_ref_idc 1 and type 7; the fourteen body bytes do not fit, so the copy
  // stops at eight.
  ASSERT_EQ(UnescapeNal(&nal, bytes.get(), static_cast<int32_t>(input.size())), 0);
  EXPECT_EQ(nal.nal_ref_idc, 1);
  EXPECT_EQ(nal.nal_unit_type, 7);
  EXPECT_EQ(nal.rbsp_length, 8);  // cut at the buffer's size
  for (int i = 8; i < 12; ++i) EXPECT_EQ(guarded[i], 0xEE);

  // An escape that straddles the end of the buffer writes only what fits.
  const std::vector<uint8_t> straddle = {0x68, 1, 2, 3, 4, 5, 6, 7, 0, 0, 3, 1};
  auto straddle_bytes = Exact(straddle);
  // Bytes 1 to 7 fill slots 0-6 and the first 00 of the escape lands in slot 7; the rest is
  // dropped.
  ASSERT_EQ(UnescapeNal(&nal, straddle_bytes.get(), static_cast<int32_t>(straddle.size())), 0);
  EXPECT_EQ(nal.rbsp_length, 8);
  EXPECT_EQ(guarded[7], 0);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(guarded[i], 0xEE);

  // Zero or negative length, null data, or a NalUnit without a buffer all give -1; a zero length
  // also resets rbsp_length to 0.
  EXPECT_EQ(UnescapeNal(&nal, bytes.get(), 0), -1);
  EXPECT_EQ(nal.rbsp_length, 0);
  EXPECT_EQ(UnescapeNal(&nal, bytes.get(), -5), -1);
  EXPECT_EQ(UnescapeNal(&nal, nullptr, 4), -1);
  NalUnit no_buffer{0, 0, 0, nullptr, 0};
  EXPECT_EQ(UnescapeNal(&no_buffer, bytes.get(), 4), -1);
}

}  // namespace
