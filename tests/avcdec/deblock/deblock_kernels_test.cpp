// Edge filters and byte movers: both forms against the model of the standard
// and against the movers' layouts, with guard bytes. (Plain against SSE2 on
// any thresholds: the kernel check, tests/avcdec/kernel_check.)
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "avcdec/recon/deblock_edge.h"
#include "avcdec/recon/deblock_move.h"
#include "tests/avcdec/deblock/deblock_model.h"
#include "tests/avcdec/deblock/deblock_test_support.h"

using deblock_model::near_sample;
using deblock_model::Rng;
using deblock_test::GuardedBytes;

namespace {

// Reads a whitespace-separated integer table and returns one row per line, skipping empty lines
// and lines that start with '#'. A row stops at its first field that does not parse as an int. A
// file that cannot be opened yields no rows, so the size checks below fail rather than crash.
std::vector<std::vector<int>> read_table_rows(const std::filesystem::path& path) {
  std::vector<std::vector<int>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<int> row;
    for (int v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The AVC_TABLES_DIR environment variable takes precedence over the path built from
// PROJECT_SOURCE_DIR, so the tables can be checked from outside the source tree.
std::filesystem::path tables_dir() {
  if (const char* env = std::getenv("AVC_TABLES_DIR")) return env;
  return std::filesystem::path(PROJECT_SOURCE_DIR) / "tests" / "data" / "h264-tables";
}

// Column 0 of each row is skipped, and rows are matched by position to indices 0..51. alpha_beta
// rows carry alpha and beta in columns 1 and 2. tc0 rows carry tC0 for bS 1..3 in columns 1..3,
// which map to kAvcDeblockTc0[i][0..2].
TEST(DeblockTables, MatchTheSharedTextTables) {
  const auto dir = tables_dir();
  if (!std::filesystem::exists(dir / "deblock_alpha_beta.txt"))
    GTEST_SKIP() << "shared constant tables not found at " << dir << " (set AVC_TABLES_DIR)";
  const auto alpha_beta = read_table_rows(dir / "deblock_alpha_beta.txt");
  const auto tc0 = read_table_rows(dir / "deblock_tc0.txt");
  ASSERT_EQ(alpha_beta.size(), 52u);
  ASSERT_EQ(tc0.size(), 52u);
  for (int i = 0; i < 52; ++i) {
    ASSERT_EQ(alpha_beta[i].size(), 3u);
    ASSERT_EQ(tc0[i].size(), 4u);
    EXPECT_EQ(alpha_beta[i][1], kAvcDeblockAlpha[i]) << "alpha " << i;
    EXPECT_EQ(alpha_beta[i][2], kAvcDeblockBeta[i]) << "beta " << i;
    for (int b = 0; b < 3; ++b) EXPECT_EQ(tc0[i][b + 1], kAvcDeblockTc0[i][b]) << "tc0 " << i << " bS " << b + 1;
  }
}

// --- edge filters -----------------------------------------------------------

enum class Filter { kLumaNormal, kLumaStrong, kChromaNormal, kChromaStrong };

// One kernel call's inputs: blocks as the kernels see them plus the
// strengths and indices the thresholds came from. Luma calls take the 16
// lines of a macroblock edge as two halves of 8, chroma calls Cb and Cr.
struct EdgeCase {
  bool luma;
  // Eight columns per row, one column per edge line. Luma fills all four rows (p3..p0 or q0..q3),
  // while chroma fills only the first two rows and leaves bytes 16..31 zero.
  std::array<uint8_t, 32> p[2]{};  // [plane], or [half] of a luma edge
  std::array<uint8_t, 32> q[2]{};
  // One strength per segment, from 0 to 4; segment_of picks the segment for a line.
  uint8_t segment_bs[4]{};
  int index_a[2]{}, index_b[2]{};  // luma: the same in both halves
};

// Rows read on each side of the edge: luma needs p3..p0, chroma only p1..p0.
int rows_of(bool luma) { return luma ? 4 : 2; }

// Samples biased towards the filter conditions of the case's thresholds.
void fill_lines(Rng& rng, EdgeCase& c, int plane) {
  // Tables hold 0 at low indices, and the max keeps the spread passed to near_sample at 0 or more.
  const int alpha = std::max<int>(1, kAvcDeblockAlpha[c.index_a[plane]]);
  const int beta = std::max<int>(1, kAvcDeblockBeta[c.index_b[plane]]);
  const int n = rows_of(c.luma);
  for (int k = 0; k < 8; ++k) {
    const int p0 = static_cast<int>(rng() % 256);
    // q0 lies within alpha-1 of p0, and p1 and q1 lie within beta-1 of their neighbours, so the
    // filter condition mostly holds. p2 and q2 may reach beta, so the ap/aq < beta branches go
    // both ways.
    const int q0 = near_sample(rng, p0, alpha - 1);
    int p[4] = {p0, near_sample(rng, p0, beta - 1), 0, 0};
    int q[4] = {q0, near_sample(rng, q0, beta - 1), 0, 0};
    p[2] = near_sample(rng, p[0], beta);
    q[2] = near_sample(rng, q[0], beta);
    p[3] = near_sample(rng, p[2], 8);
    q[3] = near_sample(rng, q[2], 8);
    for (int i = 0; i < n; ++i) {
      // For luma (n = 4) p0 goes to row 3, so line k = 2 puts p0 at byte 26 and p3 at byte 2,
      // while q0 stays at byte 2 of q.
      c.p[plane][8 * (n - 1 - i) + k] = static_cast<uint8_t>(p[i]);  // p rows run p3 .. p0
      c.q[plane][8 * i + k] = static_cast<uint8_t>(q[i]);
    }
  }
}

EdgeCase make_case(Rng& rng, Filter f, int index_a, int index_b) {
  EdgeCase c;
  c.luma = f == Filter::kLumaNormal || f == Filter::kLumaStrong;
  const bool strong = f == Filter::kLumaStrong || f == Filter::kChromaStrong;
  for (int plane = 0; plane < 2; ++plane) {
    // Cr gets indices of its own (its QP may differ from Cb's); the second
    // half of a luma edge shares the first's.
    const bool own = plane == 0 || c.luma;
    c.index_a[plane] = own ? index_a : static_cast<int>(rng() % 52);
    c.index_b[plane] = own ? index_b : static_cast<int>(rng() % 52);
    fill_lines(rng, c, plane);
  }
  // Strong filters take bS 4 on every segment. Normal filters draw 0..3, so some segments stay
  // unfiltered and must come out unchanged.
  for (uint8_t& bs : c.segment_bs) bs = strong ? 4 : static_cast<uint8_t>(rng() % 4);
  return c;
}

// Lines each segment covers: luma four segments of 4 (lines 0..15 across
// both halves), chroma four of 2.
int segment_of(bool luma, int line) { return luma ? line / 4 : line / 2; }

// Byte j of the alpha word and of the tC0 group serves segment j.
uint32_t alpha_word(const EdgeCase& c, int plane) {
  // (Written with the table look-up outside the loop: GCC 12 with
  // -fsanitize=undefined at -O2 miscompiled the look-up inside a ternary here.)
  const uint32_t alpha = kAvcDeblockAlpha[c.index_a[plane]];
  // Segments with bS 0 get alpha byte 0 so the kernel skips them. For example, bS {0,2,0,1} with
  // alpha 40 gives 0x28002800.
  uint32_t word = 0;
  for (int j = 0; j < 4; ++j)
    if (c.segment_bs[j]) word |= alpha << (8 * j);
  return word;
}

uint8_t tc0_byte(const EdgeCase& c, int plane, int j) {
  const uint8_t bs = c.segment_bs[j];
  // Both bS 0 and bS 4 give 0.
  return (bs >= 1 && bs <= 3) ? kAvcDeblockTc0[c.index_a[plane]][bs - 1] : 0;  // strength 4 takes no tC0
}

struct Blocks {
  // Guarded buffers let intact() catch any kernel write outside the 32 bytes of each block.
  GuardedBytes p[2] = {GuardedBytes(32), GuardedBytes(32)};
  GuardedBytes q[2] = {GuardedBytes(32), GuardedBytes(32)};
  explicit Blocks(const EdgeCase& c) {
    for (int plane = 0; plane < 2; ++plane) {
      std::memcpy(p[plane].data(), c.p[plane].data(), 32);
      std::memcpy(q[plane].data(), c.q[plane].data(), 32);
    }
  }
  bool intact() const { return p[0].intact() && p[1].intact() && q[0].intact() && q[1].intact(); }
  // Compares block contents only; the guards are checked separately through intact().
  bool operator==(const Blocks& o) const {
    for (int plane = 0; plane < 2; ++plane)
      if (!p[plane].same_bytes(o.p[plane]) || !q[plane].same_bytes(o.q[plane])) return false;
    return true;
  }
};

void run_kernel(const AvcDspTable& t, Filter f, const EdgeCase& c, Blocks& b) {
  // Bytes 0..3 hold plane 0's segments and bytes 4..7 hold plane 1's. Luma halves share indices,
  // so both groups match there.
  uint8_t tc0[8];
  for (int plane = 0; plane < 2; ++plane)
    for (int j = 0; j < 4; ++j) tc0[4 * plane + j] = tc0_byte(c, plane, j);
  const int alpha0 = kAvcDeblockAlpha[c.index_a[0]], alpha1 = kAvcDeblockAlpha[c.index_a[1]];
  const int beta0 = kAvcDeblockBeta[c.index_b[0]], beta1 = kAvcDeblockBeta[c.index_b[1]];
  switch (f) {
    case Filter::kLumaNormal:
      // Luma uses plane 0's alpha word and beta for both halves of the edge.
      t.luma_normal(b.p[0].data(), b.q[0].data(), b.p[1].data(), b.q[1].data(), alpha_word(c, 0), beta0, tc0);
      break;
    case Filter::kLumaStrong:
      // Strong calls take plain alpha values, with no per-segment mask, since make_case gives
      // every segment bS 4.
      t.luma_strong(b.p[0].data(), b.q[0].data(), b.p[1].data(), b.q[1].data(), alpha0, beta0);
      break;
    case Filter::kChromaNormal:
      t.chroma_normal(b.p[0].data(), b.q[0].data(), b.p[1].data(), b.q[1].data(), alpha_word(c, 0), beta0,
                      alpha_word(c, 1), beta1, tc0, 8);
      break;
    case Filter::kChromaStrong:
      t.chroma_strong(b.p[0].data(), b.q[0].data(), b.p[1].data(), b.q[1].data(), alpha0, beta0, alpha1, beta1);
      break;
  }
}

// Expected blocks from the model, line by line.
EdgeCase model_result(const EdgeCase& c) {
  // The copy keeps luma, strengths and indices, so the result can build a Blocks directly.
  EdgeCase out = c;
  const int n = rows_of(c.luma);
  for (int plane = 0; plane < 2; ++plane) {
    for (int k = 0; k < 8; ++k) {
      const int line = c.luma ? 8 * plane + k : k;
      int p[4] = {}, q[4] = {};
      for (int i = 0; i < n; ++i) {
        p[i] = c.p[plane][8 * (n - 1 - i) + k];
        q[i] = c.q[plane][8 * i + k];
      }
      // The last argument selects chroma filtering, which limits changes to p0 and q0.
      deblock_model::filter_line(p, q, c.segment_bs[segment_of(c.luma, line)], c.index_a[plane], c.index_b[plane],
                                 !c.luma);
      for (int i = 0; i < n; ++i) {
        out.p[plane][8 * (n - 1 - i) + k] = static_cast<uint8_t>(p[i]);
        out.q[plane][8 * i + k] = static_cast<uint8_t>(q[i]);
      }
    }
  }
  return out;
}

std::string FilterName(const ::testing::TestParamInfo<Filter>& info) {
  // Indexed by the enum's value, so the order must follow the Filter enumerators.
  static const char* kNames[] = {"LumaNormal", "LumaStrong", "ChromaNormal", "ChromaStrong"};
  return kNames[static_cast<int>(info.param)];
}

class EdgeFilterTest : public ::testing::TestWithParam<Filter> {};

// Every indexA / indexB pair, random strengths: plain and SSE2 equal the
// model, nothing is written outside the blocks.
TEST_P(EdgeFilterTest, MatchesModelForAllIndices) {
  const Filter f = GetParam();
  // Offsets the seed by filter so each instantiation draws its own cases, while the base seed in
  // the trace still reproduces them.
  const uint32_t seed = deblock_test::base_seed() + 100 * static_cast<uint32_t>(f);
  SCOPED_TRACE(deblock_test::seed_note(seed));
  Rng rng(seed);
  const AvcDspTable plain = deblock_test::table(false);
  const AvcDspTable simd = deblock_test::table(true);
  int changed = 0, calls = 0;
  for (int index_a = 0; index_a < 52; ++index_a) {
    for (int index_b = 0; index_b < 52; ++index_b) {
      for (int repeat = 0; repeat < 2; ++repeat, ++calls) {
        const EdgeCase c = make_case(rng, f, index_a, index_b);
        const Blocks expected_blocks(model_result(c));
        // Counts cases where the model changes any sample, for the coverage check at the end.
        if (!(expected_blocks == Blocks(c))) ++changed;
        for (bool with_simd : {false, true}) {
          // The SSE2 pass is skipped where the CPU lacks it, and the plain pass still runs.
          if (with_simd && !deblock_test::have_simd()) continue;
          Blocks blocks(c);
          run_kernel(with_simd ? simd : plain, f, c, blocks);
          ASSERT_TRUE(blocks.intact()) << (with_simd ? "SSE2" : "plain") << " indexA " << index_a << " indexB "
                                       << index_b;
          ASSERT_TRUE(blocks == expected_blocks) << (with_simd ? "SSE2" : "plain") << " differs from the model: indexA "
                                                 << index_a << " indexB " << index_b;
        }
      }
    }
  }
  // Above indexA 15 the inputs are biased to pass the filter tests, so a
  // good share of calls must change samples.
  EXPECT_GT(changed, calls / 4);
}

INSTANTIATE_TEST_SUITE_P(Kernels, EdgeFilterTest,
                         ::testing::Values(Filter::kLumaNormal, Filter::kLumaStrong, Filter::kChromaNormal,
                                           Filter::kChromaStrong),
                         FilterName);

// --- byte movers ------------------------------------------------------------

struct Area {
  int stride;
  GuardedBytes bytes;
  // Fills stride × rows bytes with random values. at() does no bounds checking, so callers keep x
  // below stride and y below rows.
  Area(Rng& rng, int stride, int rows) : stride(stride), bytes(static_cast<size_t>(stride) * rows) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes.data()[i] = static_cast<uint8_t>(rng());
  }
  uint8_t* at(int x, int y) { return bytes.data() + y * stride + x; }
};

void randomise(Rng& rng, GuardedBytes& g) {
  for (size_t i = 0; i < g.size(); ++i) g.data()[i] = static_cast<uint8_t>(rng());
}

TEST(DeblockMovers, TransposeMatchesDefinitionAndSimd) {
  const uint32_t seed = deblock_test::base_seed() + 11;
  SCOPED_TRACE(deblock_test::seed_note(seed));
  Rng rng(seed);
  for (bool simd : {false, true}) {
    if (simd && !deblock_test::have_simd()) continue;
    const AvcDspTable t = deblock_test::table(simd);
    for (int iteration = 0; iteration < 200; ++iteration) {
      GuardedBytes block(64);
      randomise(rng, block);
      uint8_t before[64];
      std::memcpy(before, block.data(), 64);
      // Transposes in place: afterwards byte 8y+x must equal the original byte 8x+y, checked for
      // every cell.
      t.transpose8x8(block.data());
      ASSERT_TRUE(block.intact());
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(block.data()[8 * y + x], before[8 * x + y]) << "simd " << simd;
    }
  }
}

// Each mover against its layout, plain and SSE2, at several strides, with
// guards around the picture area and the scratch.
TEST(DeblockMovers, GathersAndWriteBacksFollowTheirLayouts) {
  const uint32_t seed = deblock_test::base_seed() + 13;
  SCOPED_TRACE(deblock_test::seed_note(seed));
  Rng rng(seed);
  for (bool simd : {false, true}) {
    if (simd && !deblock_test::have_simd()) continue;
    SCOPED_TRACE(simd ? "SSE2" : "plain");
    const AvcDspTable t = deblock_test::table(simd);
    for (int stride : {16, 20, 24, 48, 67}) {
      SCOPED_TRACE("stride " + std::to_string(stride));
      // load_left / store_left: the macroblock's column 0 sits at x = 4.
      {
        Area a(rng, stride, 16), b(rng, stride, 16);
        GuardedBytes scratch(64);
        t.load_left(a.at(0, 0), b.at(0, 8), scratch.data(), stride);
        ASSERT_TRUE(scratch.intact() && a.bytes.intact() && b.bytes.intact());
        for (int x = 0; x < 4; ++x)
          for (int y = 0; y < 8; ++y) {
            ASSERT_EQ(scratch.data()[8 * x + y], *a.at(x, y));
            ASSERT_EQ(scratch.data()[32 + 8 * x + y], *b.at(x, 8 + y));
          }
        randomise(rng, scratch);
        // Kept for comparison, so every byte outside the four written columns can be checked as
        // unchanged.
        Area a2 = a, b2 = b;
        t.store_left(a.at(0, 0), b.at(0, 8), scratch.data(), stride);
        ASSERT_TRUE(scratch.intact() && a.bytes.intact() && b.bytes.intact());
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < stride; ++x) {
            const bool written_a = x < 4 && y < 8;
            const bool written_b = x < 4 && y >= 8;
            ASSERT_EQ(*a.at(x, y), written_a ? scratch.data()[8 * x + y] : *a2.at(x, y));
            // Row y of b maps to scratch byte 32 + 8x + (y - 8).
            ASSERT_EQ(*b.at(x, y), written_b ? scratch.data()[32 + 8 * x + y - 8] : *b2.at(x, y));
          }
      }
      // load_top_luma / store_top_luma: rows -4..-1 are rows 0..3 here.
      {
        Area a(rng, stride, 4);
        GuardedBytes left(32), right(32);
        // Copies four rows row by row: columns 0..7 into left and columns 8..15 into right, eight
        // bytes per row.
        t.load_top_luma(left.data(), right.data(), a.at(0, 0), stride);
        ASSERT_TRUE(left.intact() && right.intact() && a.bytes.intact());
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(left.data()[8 * y + x], *a.at(x, y));
            ASSERT_EQ(right.data()[8 * y + x], *a.at(8 + x, y));
          }
        randomise(rng, left);
        randomise(rng, right);
        Area before = a;
        // Offsetting the scratch by one row and the picture to row 1 writes back only rows 1..3,
        // leaving row 0 untouched.
        t.store_top_luma(left.data() + 8, right.data() + 8, a.at(0, 1), stride);
        ASSERT_TRUE(a.bytes.intact());
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < stride; ++x) {
            uint8_t expected = *before.at(x, y);
            if (y >= 1 && x < 8) expected = left.data()[8 * y + x];
            if (y >= 1 && x >= 8 && x < 16) expected = right.data()[8 * y + x - 8];
            ASSERT_EQ(*a.at(x, y), expected) << "x " << x << " y " << y;
          }
      }
      // load_top_chroma / store_top_chroma.
      {
        Area a(rng, stride, 2);
        GuardedBytes scratch(16);
        // Copies two rows of eight bytes.
        t.load_top_chroma(scratch.data(), a.at(0, 0), stride);
        ASSERT_TRUE(scratch.intact() && a.bytes.intact());
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 8; ++x) ASSERT_EQ(scratch.data()[8 * y + x], *a.at(x, y));
        randomise(rng, scratch);
        Area before = a;
        // Writes back only the second scratch row, into picture row 1.
        t.store_top_chroma(scratch.data() + 8, a.at(0, 1));
        ASSERT_TRUE(a.bytes.intact());
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < stride; ++x)
            ASSERT_EQ(*a.at(x, y), (y == 1 && x < 8) ? scratch.data()[8 + x] : *before.at(x, y));
      }
      // store_mb_luma / store_mb_chroma.
      {
        Area a(rng, stride, 16), cb(rng, stride, 8), cr(rng, stride, 8);
        GuardedBytes luma(256), work_cb(64), work_cr(64);
        randomise(rng, luma);
        randomise(rng, work_cb);
        randomise(rng, work_cr);
        Area before = a, before_cb = cb, before_cr = cr;
        // The luma buffer holds four 8×8 blocks of 64 bytes in the order top-left, top-right,
        // bottom-left, bottom-right.
        t.store_mb_luma(a.at(0, 0), luma.data(), stride);
        t.store_mb_chroma(cb.at(0, 0), cr.at(0, 0), work_cb.data(), work_cr.data(), stride);
        ASSERT_TRUE(a.bytes.intact() && cb.bytes.intact() && cr.bytes.intact());
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < stride; ++x) {
            // For example, x = 10 and y = 3 give block 1 and byte 64 + 24 + 2 = 90.
            const int block = 2 * (y / 8) + x / 8;
            ASSERT_EQ(*a.at(x, y), x < 16 ? luma.data()[64 * block + 8 * (y % 8) + x % 8] : *before.at(x, y));
          }
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < stride; ++x) {
            // Chroma work buffers are 8×8 and row-major, and columns from 8 up to the stride must
            // stay unchanged.
            ASSERT_EQ(*cb.at(x, y), x < 8 ? work_cb.data()[8 * y + x] : *before_cb.at(x, y));
            ASSERT_EQ(*cr.at(x, y), x < 8 ? work_cr.data()[8 * y + x] : *before_cr.at(x, y));
          }
      }
    }
  }
}

TEST(DeblockTable, FillsEveryCalledSlotAndLeavesTheUnusedOnesEmpty) {
  for (bool simd : {false, true}) {
    const AvcDspTable t = deblock_test::table(simd);
    // Checks that every slot the decoder calls is set in both tables.
    EXPECT_TRUE(t.bs_left && t.bs_top && t.bs_inner_clear && t.bs_inner_coded && t.transpose8x8 && t.luma_normal &&
                t.luma_strong && t.chroma_normal && t.chroma_strong && t.load_left && t.store_left &&
                t.load_top_chroma && t.store_top_chroma && t.load_top_luma && t.store_top_luma && t.store_mb_luma &&
                t.store_mb_chroma);
    // Checks that the unused slots stay null.
    EXPECT_FALSE(t.luma_normal_q16 || t.chroma_normal4 || t.chroma_strong4 || t.deinterleave_pairs ||
                 t.interleave_pairs || t.split_even_odd || t.interleave4);
    if (simd && deblock_test::have_simd()) {
      const AvcDspTable plain = deblock_test::table(false);
      // Where SSE2 is present, the SIMD table must actually swap in different functions instead of
      // reusing the plain ones.
      EXPECT_NE(t.luma_normal, plain.luma_normal);
      EXPECT_NE(t.bs_left, plain.bs_left);
    }
  }
}

}  // namespace
