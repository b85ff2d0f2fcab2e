// End to end against a reference decoder: x264 encodes intra-only pictures
// with deblocking on and various offsets; ffmpeg decodes them twice, with the
// loop filter skipped (our unfiltered reconstruction) and normally (the
// expected output). The driver filters the unfiltered pictures macroblock by
// macroblock with the strengths an intra picture has (4 on macroblock edges,
// 3 inside) and must give ffmpeg's pictures exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "avcdec/recon/deblock_bs.h"
#include "avcdec/recon/deblock_filter.h"
#include "tests/avcdec/deblock/deblock_test_support.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::have_tool;
using testsupport::read_file;
using testsupport::TempDir;

// At 176x144 the picture is 11 by 9 macroblocks, and the x264 command's --input-res must agree
// with these sizes. Each of the kFrames pictures is expected to carry exactly one slice header in
// the trace.
constexpr int kWidth = 176, kHeight = 144, kFrames = 2;

// Returns the raw std::system status, so the callers treat only 0 as success.
int run(const std::string& command) { return std::system(command.c_str()); }

// Values of one syntax element in the order the header trace prints them.
std::vector<int> traced_values(const std::string& trace, const std::string& element) {
  std::vector<int> values;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // A value is taken only from a line whose last word is a number with "=" just before it, and
    // the element name must appear earlier on that line. For example, "slice_qp_delta = -2" yields
    // -2. std::stoi throws if that last word is not numeric.
    for (size_t i = 0; i + 1 < w.size(); ++i)
      if (w[i] == element && w.back() != "=" && w[w.size() - 2] == "=") values.push_back(std::stoi(w.back()));
  }
  return values;
}

// Chroma QP by qPI, from the shared constant table when it is at hand; below
// 30 the mapping is the identity, which is all the low-QP cases need.
std::vector<int> chroma_qp_table() {
  // AVC_TABLES_DIR, when set, replaces the default table directory under the source tree.
  fs::path dir = std::getenv("AVC_TABLES_DIR") ? fs::path(std::getenv("AVC_TABLES_DIR"))
                                               : fs::path(PROJECT_SOURCE_DIR) / "tests" / "data" / "h264-tables";
  std::ifstream in(dir / "chroma_qp.txt");
  std::vector<int> table;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int index, value;
    // A row is kept only when its index equals the next free slot, so rows must run 0, 1, 2 in
    // order. A duplicate or out-of-order row is dropped, and the final size check then fails.
    if (fields >> index >> value && index == static_cast<int>(table.size())) table.push_back(value);
  }
  // Only a full table of 52 entries (qPI 0..51) is returned; anything else comes back empty, which
  // the test reads as "table not found".
  return table.size() == 52 ? table : std::vector<int>{};
}

// Source pictures: smooth gradients, a few hard-edged shapes and some noise,
// so that the coded pictures have blocking of every size to filter.
void write_source(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  uint32_t noise = 12345;
  // A fixed-seed linear congruential generator makes the source identical on every run, and the
  // shift keeps the top 8 bits, so each value is 0..255.
  auto next = [&noise] { return (noise = noise * 1103515245u + 12345u) >> 24; };
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        int v = (x * 3 + y * 2 + 9 * f) % 256;
        // Regions where (x / 24 + y / 20) % 3 == 0 are flipped to 255 - v / 2, which gives hard
        // steps. For example, at x = 0, y = 0 the base value is 0, which becomes 255 before the
        // noise of -12..11 is added.
        if ((x / 24 + y / 20) % 3 == 0) v = 255 - v / 2;
        frame[y * kWidth + x] = static_cast<uint8_t>(std::clamp(v + static_cast<int>(next() % 24) - 12, 0, 255));
      }
    // Plane 0 (Cb, at offset W*H) is a ramp 64 + x + 6 per 8 rows and tops out near 199. Plane 1
    // (Cr, at offset W*H*5/4) stays near 128 with ±4 noise, so neither plane needs clamping.
    for (int plane = 0; plane < 2; ++plane)
      for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x)
          frame[kWidth * kHeight * (4 + plane) / 4 + y * (kWidth / 2) + x] =
              static_cast<uint8_t>(plane ? 128 + (x - y) / 2 + static_cast<int>(next() % 9) - 4 : 64 + x + (y / 8) * 6);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
}

struct StreamCase {
  int qp;
  int alpha_offset, beta_offset;
};

// A leading "m" replaces the minus sign so that case names contain only name-safe characters. For
// example, {30, -3, 2} becomes "Qp30_Deblock_m3_2".
std::string signed_name(int v) { return (v < 0 ? "m" : "") + std::to_string(std::abs(v)); }

std::string CaseName(const ::testing::TestParamInfo<StreamCase>& info) {
  return "Qp" + std::to_string(info.param.qp) + "_Deblock_" + signed_name(info.param.alpha_offset) + "_" +
         signed_name(info.param.beta_offset);
}

class DeblockReferenceTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DeblockReferenceTest, IntraPicturesMatchTheReferenceDecoder) {
  for (const char* tool : {"ffmpeg", "x264"})
    ASSERT_TRUE(have_tool(tool)) << tool << " is missing: install it (scripts/setup) to run this test";
  const StreamCase sc = GetParam();
  TempDir tmp("avcdec_deblock");
  ASSERT_FALSE(tmp.path().empty());
  const std::string dir = tmp.path().string();
  const std::string raw = dir + "/source.yuv", stream = dir + "/stream.264";
  write_source(raw);
  // --keyint 1 makes every picture intra, and --no-8x8dct keeps the 4x4 transform, so strength 3
  // applies to every inner 4-sample edge. --aq-mode 0 holds the QP constant across a picture,
  // which lets one context stand for every macroblock.
  ASSERT_EQ(run("x264 --quiet --input-res 176x144 --fps 25 --keyint 1 --aq-mode 0 --no-8x8dct --no-psy --qp " +
                std::to_string(sc.qp) + " --deblock " + std::to_string(sc.alpha_offset) + ":" +
                std::to_string(sc.beta_offset) + " -o " + stream + " " + raw + " >/dev/null 2>&1"),
            0);
  // One ffmpeg run: input 0 without the loop filter, input 1 with it, and a
  // trace of input 1's headers for the QPs and offsets.
  ASSERT_EQ(run("ffmpeg -nostdin -hide_banner -y -skip_loop_filter all -i " + stream + " -i " + stream +
                " -map 0:v -f rawvideo " + dir + "/unfiltered.yuv -map 1:v -f rawvideo " + dir +
                "/reference.yuv -map 1:v -c copy -bsf:v trace_headers -f null - 2>" + dir + "/trace.txt"),
            0);
  const auto trace_bytes = read_file(dir + "/trace.txt");
  const std::string trace(trace_bytes.begin(), trace_bytes.end());
  // The PPS values are read at index 0, so a single PPS is assumed, while the slice values are
  // indexed by frame.
  const auto init_qp = traced_values(trace, "pic_init_qp_minus26");
  const auto chroma_offset = traced_values(trace, "chroma_qp_index_offset");
  const auto qp_delta = traced_values(trace, "slice_qp_delta");
  const auto alpha_div2 = traced_values(trace, "slice_alpha_c0_offset_div2");
  const auto beta_div2 = traced_values(trace, "slice_beta_offset_div2");
  ASSERT_FALSE(init_qp.empty());
  ASSERT_FALSE(chroma_offset.empty());
  ASSERT_EQ(qp_delta.size(), static_cast<size_t>(kFrames)) << "expected one slice per picture";
  ASSERT_EQ(alpha_div2.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(beta_div2.size(), static_cast<size_t>(kFrames));

  const std::vector<int> chroma_table = chroma_qp_table();
  const auto unfiltered = read_file(dir + "/unfiltered.yuv");
  const auto reference = read_file(dir + "/reference.yuv");
  // A 4:2:0 frame is 176*144*3/2 = 38016 bytes.
  const size_t frame_size = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(unfiltered.size(), frame_size * kFrames);
  ASSERT_EQ(reference.size(), frame_size * kFrames);

  // Each pass rebuilds every picture from the unfiltered data, so the plain and SSE2 tables are
  // checked independently against the same reference.
  for (bool simd : {false, true}) {
    if (simd && !deblock_test::have_simd()) continue;
    SCOPED_TRACE(simd ? "SSE2" : "plain");
    const AvcDspTable t = deblock_test::table(simd);
    for (int f = 0; f < kFrames; ++f) {
      // QP_Y = 26 + pic_init_qp_minus26 + slice_qp_delta. For example, an init value of 0 and a
      // delta of 4 give 30.
      const int qp = 26 + init_qp[0] + qp_delta[f];
      const int qpi = std::clamp(qp + chroma_offset[0], 0, 51);
      // Without the table, only qPI below 30 can be mapped, because the identity holds there. With
      // a chroma offset of 0, the QP 22 case runs, while the QP 30, 44 and 50 cases skip.
      if (chroma_table.empty() && qpi >= 30) GTEST_SKIP() << "chroma QP table not found (set AVC_TABLES_DIR)";
      // The same context serves as current, left and top, because the QP is constant within a
      // picture.
      AvcMbContext ctx{};
      ctx.qp_y = static_cast<uint8_t>(qp);
      ctx.qp_cb = ctx.qp_cr = static_cast<uint8_t>(chroma_table.empty() ? qpi : chroma_table[qpi]);

      // The driver writes its output into this copy, while the work blocks are always loaded from
      // the untouched source.
      std::vector<uint8_t> picture(unfiltered.begin() + f * frame_size, unfiltered.begin() + (f + 1) * frame_size);
      const uint8_t* source = unfiltered.data() + f * frame_size;
      uint8_t* y_plane = picture.data();
      uint8_t* cb_plane = y_plane + kWidth * kHeight;
      uint8_t* cr_plane = cb_plane + kWidth * kHeight / 4;
      for (int mb_y = 0; mb_y < kHeight / 16; ++mb_y) {
        for (int mb_x = 0; mb_x < kWidth / 16; ++mb_x) {
          alignas(16) uint8_t work[512];
          // Luma goes into four 64-byte 8x8 quadrants in the order top-left, top-right,
          // bottom-left, bottom-right. For example, y = 9, x = 3 lands in quadrant 2 at 128 + 8 +
          // 3 = 139.
          for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
              work[64 * (2 * (y / 8) + x / 8) + 8 * (y % 8) + x % 8] = source[(16 * mb_y + y) * kWidth + 16 * mb_x + x];
          // Cb is stored at offset 320 and Cr at 416, each as 64 bytes of 8x8 rows, which ends at
          // 480, inside the 512-byte buffer.
          for (int plane = 0; plane < 2; ++plane)
            for (int y = 0; y < 8; ++y)
              for (int x = 0; x < 8; ++x)
                work[320 + 96 * plane + 8 * y + x] =
                    source[kWidth * kHeight * (4 + plane) / 4 + (8 * mb_y + y) * (kWidth / 2) + 8 * mb_x + x];
          uint8_t strengths[kAvcBsArraySize];
          // Every edge starts at the intra inner strength 3. The four left and four top
          // macroblock-edge entries then become 4, or 0 at the picture border, so that border
          // edges stay unfiltered.
          std::memset(strengths, 3, sizeof(strengths));
          std::memset(strengths + kAvcBsLeft, mb_x ? 4 : 0, 4);
          std::memset(strengths + kAvcBsTop, mb_y ? 4 : 0, 4);
          AvcDeblockMb job{};
          job.work_luma = work;
          job.work_cb = work + 320;
          job.work_cr = work + 416;
          job.strengths = strengths;
          job.current = job.left = job.top = &ctx;
          job.picture_luma = y_plane + 16 * mb_y * kWidth + 16 * mb_x;
          job.picture_cb = cb_plane + 8 * mb_y * (kWidth / 2) + 8 * mb_x;
          job.picture_cr = cr_plane + 8 * mb_y * (kWidth / 2) + 8 * mb_x;
          job.luma_stride = kWidth;
          // The slice header carries the offsets halved, so they are doubled here. For example, a
          // div2 value of -1 gives -2.
          job.filter_offset_a = 2 * alpha_div2[f];
          job.filter_offset_b = 2 * beta_div2[f];
          avcdec_deblock_macroblock(&t, &job);
        }
      }
      size_t differing = 0;
      // Every byte is compared, covering Y, Cb and Cr alike.
      for (size_t i = 0; i < frame_size; ++i) differing += picture[i] != reference[f * frame_size + i];
      EXPECT_EQ(differing, 0u) << "frame " << f << " QP " << qp;
      // The case must actually exercise the filter.
      EXPECT_NE(std::memcmp(picture.data(), source, frame_size), 0) << "frame " << f;
    }
  }
}

// The cases cover QP 22 with large positive offsets, QP 30 with mixed offsets, and QP 44 and 50,
// which depend on the chroma table.
INSTANTIATE_TEST_SUITE_P(Streams, DeblockReferenceTest,
                         ::testing::Values(StreamCase{30, -3, 2}, StreamCase{30, 2, -1}, StreamCase{22, 6, 6},
                                           StreamCase{44, 0, 0}, StreamCase{50, -6, -6}),
                         CaseName);

}  // namespace
