// residual_block_cavlc on hand-made bit strings: coefficient levels and runs,
// the escape forms of level_prefix, and the failures a corrupt block reports.
#include <gtest/gtest.h>

#include "avcdec/syntax/cavlc_residual.h"
#include "tests/avcdec/cavlc/bit_writer.h"

namespace {

using cavlctest::BitWriter;

struct Decoded {
  int failure = -1;
  int total_coeff = -1;
  int16_t level[16] = {};
  uint8_t run[16] = {};
  uint32_t bits_used = 0;
};

Decoded decode(const BitWriter& w, int nc, int max_coeff) {
  uint32_t payload_bits = 0;
  std::vector<uint8_t> bytes = w.finish(&payload_bits);
  bytes.resize(bytes.size() + 8, 0);  // room for the 32-bit window
  AvcBitReader r{};
  r.buffer = bytes.data();
  r.capacity = uint32_t(bytes.size());
  avcdec_reader_load(&r, payload_bits, uint32_t(bytes.size()));
  Decoded d;
  d.failure = avcdec_residual_block_cavlc(&r, nc, max_coeff, d.level, d.run, &d.total_coeff);
  d.bits_used = r.bit_pos;
  return d;
}

TEST(ResidualBlock, LoneCoefficientTakesAllZerosAsItsRun) {
  // TotalCoeff 1 (a trailing one, sign +), total_zeros 5: the coefficient sits at scan position 5.
  BitWriter w;
  w.bits(cavlctest::coeff_token(0, 1, 1));
  w.u(1, 0);
  w.bits(cavlctest::total_zeros(1, 5));
  const Decoded d = decode(w, 0, 16);
  EXPECT_EQ(d.failure, 0);
  EXPECT_EQ(d.total_coeff, 1);
  EXPECT_EQ(d.level[0], 1);
  EXPECT_EQ(d.run[0], 5);
  EXPECT_EQ(d.bits_used, w.size());
}

TEST(ResidualBlock, RunsAndTrailingOnesInScanOrder) {
  // Three coefficients, two trailing ones (-1 then +1 in bitstream order), one level of 3;
  // total_zeros 3 split as runs 1 (before the highest) and 2 (remaining before the lowest).
  BitWriter w;
  w.bits(cavlctest::coeff_token(1, 2, 3));  // nC 2
  w.u(1, 1);
  w.u(1, 0);
  // Level 3 with suffixLength 0 and the +2 adjustment: levelCode = 2*3 - 2 - 2 = 2 -> prefix 2.
  w.bits("001");
  w.bits(cavlctest::total_zeros(3, 3));
  w.bits(cavlctest::run_before(3, 1));
  w.bits(cavlctest::run_before(2, 0));
  const Decoded d = decode(w, 2, 16);
  ASSERT_EQ(d.failure, 0);
  ASSERT_EQ(d.total_coeff, 3);
  EXPECT_EQ(d.level[2], -1);
  EXPECT_EQ(d.level[1], 1);
  EXPECT_EQ(d.level[0], 3);
  EXPECT_EQ(d.run[2], 1);
  EXPECT_EQ(d.run[1], 0);
  EXPECT_EQ(d.run[0], 2);
  EXPECT_EQ(d.bits_used, w.size());
}

struct LevelCase {
  const char* name;
  int prefix;
  int suffix_bits;
  uint32_t suffix;
  int expected;
};

// One non-trailing-one coefficient (suffixLength 0, +2 adjustment), total_zeros 0.
TEST(ResidualBlock, LevelPrefixForms) {
  const LevelCase cases[] = {
      {"prefix 14 reads a 4-bit suffix", 14, 4, 3, -10},        // code 14 + 3 + 2 = 19
      {"prefix 15 reads 12 bits and adds 15", 15, 12, 100, 67}, // 15 + 100 + 15 + 2 = 132
      {"prefix 16 escape", 16, 13, 5, -2067},                   // 15 + 5 + 15 + 4096 + 2 = 4133
      {"prefix 19 escape", 19, 16, 0, 30737},                   // 15 + 15 + 61440 + 2 = 61472
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    w.bits(cavlctest::coeff_token(0, 0, 1));
    w.u(c.prefix, 0);
    w.u(1, 1);
    w.u(c.suffix_bits, c.suffix);
    w.bits(cavlctest::total_zeros(1, 0));
    const Decoded d = decode(w, 0, 16);
    EXPECT_EQ(d.failure, 0);
    EXPECT_EQ(d.level[0], int16_t(c.expected));
    EXPECT_EQ(d.bits_used, w.size());
  }
}

TEST(ResidualBlock, FullBlocksReadNoTotalZeros) {
  // Chroma DC with TotalCoeff = maxNumCoeff = 4: three trailing ones and one level (no +2
  // adjustment after three trailing ones), then nothing more belongs to the block.
  BitWriter w;
  w.bits(cavlctest::codeword("cavlc_coeff_token.txt", {4, 3, 4}));
  w.bits("000");
  w.bits("1");  // level_prefix 0: levelCode 0, level +1
  const Decoded d = decode(w, -1, 4);
  ASSERT_EQ(d.failure, 0);
  EXPECT_EQ(d.total_coeff, 4);
  EXPECT_EQ(d.level[0], 1);
  EXPECT_EQ(d.bits_used, w.size());  // nothing read after the last level
}

TEST(ResidualBlock, CorruptBlocksAreReported) {
  {
    SCOPED_TRACE("level_prefix beyond what a 16-bit level can hold");
    BitWriter w;
    w.bits(cavlctest::coeff_token(0, 0, 1));
    w.u(20, 0);
    w.u(1, 1);
    w.u(17, 0);
    EXPECT_EQ(decode(w, 0, 16).failure, kAvcResidualSyntax);
  }
  {
    SCOPED_TRACE("coeff_token with sixteen leading zeros");
    BitWriter w;
    w.u(16, 0);
    w.u(8, 0xff);
    EXPECT_EQ(decode(w, 0, 16).failure, kAvcResidualToken);
  }
  {
    SCOPED_TRACE("TotalCoeff 16 in an AC block");
    BitWriter w;
    w.bits(cavlctest::coeff_token(0, 3, 16));
    w.u(16, 0);
    EXPECT_EQ(decode(w, 0, 15).failure, kAvcResidualSyntax);
  }
  {
    SCOPED_TRACE("run_before above zerosLeft");
    BitWriter w;
    w.bits(cavlctest::coeff_token(0, 2, 2));
    w.u(2, 0);
    w.bits(cavlctest::total_zeros(2, 7));
    w.bits(cavlctest::run_before(7, 10));
    const Decoded d = decode(w, 0, 16);
    EXPECT_EQ(d.failure, kAvcResidualSyntax);
  }
  {
    SCOPED_TRACE("total_zeros beyond an AC block");
    BitWriter w;
    w.bits(cavlctest::coeff_token(0, 1, 1));
    w.u(1, 0);
    w.bits(cavlctest::total_zeros(1, 15));
    EXPECT_EQ(decode(w, 0, 15).failure, kAvcResidualSyntax);
  }
}

}  // namespace
