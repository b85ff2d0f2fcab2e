// Real CABAC streams made by x264: the decoder's front end parses the headers,
// and a minimal macroblock walker built only from the CABAC syntax decoders
// reads every macroblock of every slice. Any wrong binarisation or context
// desynchronises the arithmetic code, so the walker must meet
// end_of_slice_flag exactly at the slice's last macroblock, with the slices
// of a picture covering it without gaps, and finish at the end of the data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "avcdec/recon/transform.h"
#include "avcdec/syntax/cabac_residual.h"
#include "avcdec/syntax/cabac_slice_loop.h"
#include "avcdec/syntax/context.h"
#include "tests/support/conformance.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_cache.h"

namespace {

// 176x144 is 11 by 9 macroblocks, 99 per picture, which is why walk_stream gets 11 and 9 and the
// macroblock total is checked modulo 99.
constexpr int kWidth = 176;
constexpr int kHeight = 144;

// State carried across every slice of a stream through the observer's user pointer. The
// per-macroblock records are indexed by macroblock address and reset only when the picture size
// changes; slice_of marks which slice wrote each record so that neighbours are used only inside
// the same slice.
struct Walk {
  uint32_t width_mbs = 0, size_mbs = 0;
  std::vector<AvcMbContext> ctxs;
  std::vector<AvcMbMotion> motions;
  std::vector<int> slice_of;
  // Value-initialised records passed in place of a left or above neighbour that lies outside the
  // picture or in another slice.
  AvcMbContext placeholder{};
  AvcMbMotion placeholder_motion{};
  // Incremented before a slice is walked, so the first slice is 1 and never equals the -1 that
  // slice_of starts with. It keeps growing across pictures, so records from an earlier picture
  // never match the current slice.
  int slice_number = 0;
  uint32_t next_expected_first = 0;  // first macroblock the next slice of the picture must start at
  int slices = 0, macroblocks = 0;
  std::vector<std::string> problems;
  // Zeroed dequantisation tables; the walker only needs the residual bins to be read, so the
  // coefficients it produces are thrown away.
  AvcDequantTables dequant{};
};

// Keeps at most ten messages, so a stream that desynchronises early does not flood the output with
// one failure per later slice.
void problem(Walk* w, const std::string& what) {
  if (w->problems.size() < 10) w->problems.push_back(what);
}

// Walks one slice; returns the number of macroblocks before end_of_slice_flag.
void walk_slice(Walk* w, const AvcContext* ctx, const AvcSliceHeader* s) {
  // CAVLC slices are ignored and counted neither as slices nor as macroblocks.
  if (!ctx->active_pps.entropy_coding_mode_flag) return;
  // Also true on the first call, since size_mbs starts at 0, so the vectors get their size before
  // any use.
  if (w->size_mbs != s->pic_size_in_mbs) {
    w->width_mbs = s->pic_width_in_mbs;
    w->size_mbs = s->pic_size_in_mbs;
    w->ctxs.assign(w->size_mbs, AvcMbContext{});
    w->motions.assign(w->size_mbs, AvcMbMotion{});
    w->slice_of.assign(w->size_mbs, -1);
  }
  // A slice starting at macroblock 0 begins a new picture; any other slice must start right after
  // the previous one ended, for example at 33 when the last slice ended at macroblock 32.
  if (s->first_mb_in_slice == 0) w->next_expected_first = 0;
  if (s->first_mb_in_slice != w->next_expected_first) problem(w, "slice starts at an unexpected macroblock");
  ++w->slice_number;
  ++w->slices;
  const AvcBitReader& r = ctx->reader;
  // Slice QP is 26 + pic_init_qp_minus26 + slice_qp_delta, e.g. -4 and +2 give 24; it also selects
  // the initial context states.
  const int slice_qp = 26 + ctx->active_pps.pic_init_qp_minus26 + s->slice_qp_delta;
  AvcCabac cabac{};
  // The engine starts at header_bits, just past the slice header, and sees the buffer's length in
  // whole bytes.
  avcdec_cabac_start_slice(&cabac, r.buffer, r.limit_bits / 8, s->header_bits, s->slice_type, slice_qp,
                           s->cabac_init_idc);
  // qp is the running macroblock QP; prev_delta records whether the previous macroblock in
  // decoding order had a nonzero mb_qp_delta, which picks the context of the first bin of the next
  // one.
  int qp = slice_qp;
  int prev_delta = 0;
  // Scratch coefficient buffers reused for every macroblock; only the bins read into them matter
  // here.
  alignas(16) int16_t luma[256], cb[64], cr[64];
  // The loop normally ends through end_of_slice_flag; falling off the picture's end or running out
  // of data is reported below.
  for (uint32_t addr = s->first_mb_in_slice; addr < w->size_mbs; ++addr) {
    AvcMbContext* cur = &w->ctxs[addr];
    AvcMbMotion* cur_m = &w->motions[addr];
    *cur = AvcMbContext{};
    *cur_m = AvcMbMotion{};
    // Left exists unless the macroblock is in column 0, above unless it is in row 0, and only when
    // that neighbour belongs to this slice; with width 11, address 11 has no left neighbour and
    // address 0 above it.
    const bool has_left = addr % w->width_mbs != 0 && w->slice_of[addr - 1] == w->slice_number;
    const bool has_above = addr >= w->width_mbs && w->slice_of[addr - w->width_mbs] == w->slice_number;
    AvcCabacMb mb{cur,
                  has_left ? &w->ctxs[addr - 1] : &w->placeholder,
                  has_above ? &w->ctxs[addr - w->width_mbs] : &w->placeholder,
                  cur_m,
                  has_left ? &w->motions[addr - 1] : &w->placeholder_motion,
                  has_above ? &w->motions[addr - w->width_mbs] : &w->placeholder_motion};
    const bool skipped = s->slice_type == AVCDEC_SLICE_P && avcdec_cabac_mb_skip_flag(&cabac, &mb);
    if (skipped) {
      // A skipped macroblock carries no mb_qp_delta, so the next macroblock's first delta bin uses
      // the zero context.
      cur_m->mb_type = kAvcMbTypePSkip;
      avcdec_cabac_mark_skipped(cur);
      prev_delta = 0;
    } else {
      const int32_t type = avcdec_cabac_mb_type(&cabac, &mb, s->slice_type);
      cur_m->mb_type = type;
      int cbp = 0, t8 = 0;
      bool has_delta = false;
      // The three QPs are provisional; they are replaced after mb_qp_delta is read. The intra flag
      // comes from the type and the last field from field_pic_flag.
      AvcCabacResidual res{luma, cb, cr, &w->dequant, avcdec_itrans4x4, avcdec_itrans8x8, qp, qp, qp,
                           type >= kAvcMbTypeFirstIntra, int(s->field_pic_flag)};
      // After I_PCM's mb_type the engine's byte position is where the 384 raw sample bytes start;
      // the walker skips them and restarts the arithmetic engine behind them, as the I_PCM syntax
      // test checks.
      if (type == kAvcMbTypeIPcm) {
        avcdec_cabac_mark_pcm(cur);
        cabac.engine.pos += 384;
        avcdec_cabac_init_engine(&cabac);
        prev_delta = 0;
      } else if (type >= kAvcMbTypeFirstI16x16) {
        avcdec_cabac_clear_mvd(cur);
        // m is the I-slice mb_type index 1..24 of the 16x16 types: luma CBP is 15 from m 13 on,
        // chroma CBP is ((m-1)/4)%3. For example type 47 gives m 24 and cbp 15 + 16*2 = 47, while
        // type 24 gives m 1 and cbp 0.
        const int m = type - 23;
        cbp = (m >= 13 ? 15 : 0) + 16 * (((m - 1) / 4) % 3);
        cur->coded_block_pattern = cbp;
        cur->intra_chroma_pred_mode = avcdec_cabac_intra_chroma_pred_mode(&cabac, &mb);
        // Intra 16x16 has no coded_block_pattern element and always carries mb_qp_delta.
        has_delta = true;
      } else {
        if (type == kAvcMbTypeINxN) {
          avcdec_cabac_clear_mvd(cur);
          // transform_size_8x8_flag is read only when the picture parameters allow it; it decides
          // between 4 prediction modes for 8x8 blocks and 16 for 4x4 blocks.
          t8 = s->transform_8x8_mode_flag ? avcdec_cabac_transform_size_8x8_flag(&cabac, &mb) : 0;
          cur->transform_size_8x8 = t8;
          // Each block has a prev_intra_pred_mode_flag, followed by rem_intra_pred_mode only when
          // that flag is 0.
          for (int i = 0; i < (t8 ? 4 : 16); ++i)
            if (!avcdec_cabac_prev_intra_pred_mode_flag(&cabac)) avcdec_cabac_rem_intra_pred_mode(&cabac);
          cur->intra_chroma_pred_mode = avcdec_cabac_intra_chroma_pred_mode(&cabac, &mb);
        } else {
          int8_t ref[4];
          int16_t mx[16], my[16];
          int32_t sub[4] = {0, 0, 0, 0};
          // Passed to each prediction decoder, which uses it to bound or skip the reference
          // indices.
          const uint32_t nref = s->num_ref_idx_l0_active_minus1;
          if (type == kAvcMbTypeP16x16) avcdec_cabac_mb_pred_16x16(&cabac, &mb, nref, ref, mx, my);
          if (type == kAvcMbTypeP16x8) avcdec_cabac_mb_pred_16x8(&cabac, &mb, nref, ref, mx, my);
          if (type == kAvcMbTypeP8x16) avcdec_cabac_mb_pred_8x16(&cabac, &mb, nref, ref, mx, my);
          if (type == kAvcMbTypeP8x8) avcdec_cabac_mb_pred_8x8(&cabac, &mb, nref, sub, ref, mx, my);
          for (int q = 0; q < 4; ++q)
            if (uint32_t(ref[q]) > nref && type != kAvcMbTypeP8x8) ref[q] = 0;
          cbp = avcdec_cabac_coded_block_pattern(&cabac, &mb);
          cur->coded_block_pattern = cbp;
          // For P8x8 the inter 8x8 transform flag is allowed only when every sub-macroblock type
          // is 0, and in every case only when some luma CBP bit is set.
          const bool all_8x8 = type != kAvcMbTypeP8x8 || (sub[0] | sub[1] | sub[2] | sub[3]) == 0;
          if (s->transform_8x8_mode_flag && (cbp & 15) && all_8x8) t8 = avcdec_cabac_transform_size_8x8_flag(&cabac, &mb);
          cur->transform_size_8x8 = t8;
          // Inter macroblocks read mb_qp_delta only when something is coded.
          has_delta = cbp != 0;
        }
        // For I_NxN the coded_block_pattern comes after the chroma prediction mode, so it is read
        // here rather than in the branch above.
        if (type == kAvcMbTypeINxN) {
          cbp = avcdec_cabac_coded_block_pattern(&cabac, &mb);
          cur->coded_block_pattern = cbp;
          has_delta = cbp != 0;
        }
      }
      if (type != kAvcMbTypeIPcm) {
        if (has_delta) {
          // The delta wraps QP into 0..51: qp 50 with +5 gives 107 % 52 = 3, qp 2 with -5 gives
          // 49.
          const int delta = avcdec_cabac_mb_qp_delta(&cabac, prev_delta != 0);
          qp = (qp + delta + 52) % 52;
          prev_delta = delta;
        } else {
          prev_delta = 0;
        }
        res.qp_y = res.qp_cb = res.qp_cr = qp;
        if (type >= kAvcMbTypeFirstI16x16) {
          // Intra 16x16 residuals go through their own decoder because their layout differs from
          // the other types.
          avcdec_cabac_residual_i16x16(&cabac, &mb, &res, cbp);
        } else {
          avcdec_cabac_residual(&cabac, &mb, &res, cbp, t8);
        }
      }
    }
    // Marked only after all its elements are read, so that this macroblock is seen as a neighbour
    // by later macroblocks and not by itself.
    cur->available = 1;
    w->slice_of[addr] = w->slice_number;
    ++w->macroblocks;
    // end_of_slice_flag follows every macroblock, skipped ones included.
    const int end = avcdec_cabac_end_of_slice_flag(&cabac);
    if (end) {
      // After the picture's last macroblock the next slice must start a new picture at 0.
      w->next_expected_first = addr + 1 == w->size_mbs ? 0 : addr + 1;
      // The flag must come at the end of the slice's data: the engine position may not be past the
      // data, nor more than 3 bytes before its end.
      if (cabac.engine.pos > cabac.engine.size || cabac.engine.pos + 3 < cabac.engine.size)
        problem(w, "slice ended away from the end of its data");
      return;
    }
    // Stops the walk instead of reading past the data; the failure is reported below.
    if (avcdec_cabac_ran_out(&cabac)) break;
  }
  problem(w, "no end_of_slice_flag at the end of slice starting at " + std::to_string(s->first_mb_in_slice));
}

// Adapter from the decoder's C-style observer to walk_slice, with the Walk in the user pointer.
void on_slice(void* user, const AvcContext* ctx, const AvcSliceHeader* s) {
  walk_slice(static_cast<Walk*>(user), ctx, s);
}

// Feeds a whole stream to a decoder whose slice observer walks every CABAC slice.
Walk walk_stream(const std::vector<uint8_t>& data, uint32_t width_mbs, uint32_t height_mbs) {
  Walk walk;
  AvcConfig cfg{};
  cfg.max_width_mbs = width_mbs;
  cfg.max_height_mbs = height_mbs;
  // The maximum picture size given here limits the streams the decoder accepts.
  AvcContext* ctx = avcdec_create(&cfg);
  if (ctx == nullptr) {
    walk.problems.push_back("decoder could not be created");
    return walk;
  }
  // The observer is installed before decoding, so walk_slice runs for every slice header the front
  // end parses.
  ctx->observer.on_slice = on_slice;
  ctx->observer.user = &walk;
  AvcPicture pic{};
  avcdec_decode(ctx, data.data(), uint32_t(data.size()), 0, 0, &pic, 1);
  avcdec_destroy(ctx);
  return walk;
}

class CabacStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(CabacStreams, EveryMacroblockParsesToItsSliceEnd) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  testsupport::TempDir dir;
  const auto clip = testsupport::make_test_clip(dir.path(), kWidth, kHeight, 8);
  const std::string options = GetParam();
  std::filesystem::path stream;
  // Options with this prefix are passed after its 12 characters to libx264 through ffmpeg.
  if (options.rfind("x264-params=", 0) == 0) {
    // The x264 command line always writes cabac_init_idc 0; other values go through ffmpeg.
    stream = dir.path() / "s.264";
    testsupport::run_cached_command(
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kWidth) +
            "x" + std::to_string(kHeight) + " -i " + testsupport::quoted(clip) + " -c:v libx264 -x264-params " +
            options.substr(12) + " -f h264 " + testsupport::quoted(stream),
        {clip}, {stream});
    // A missing output makes stream empty, so the assertion below reports the encoder failure.
    if (!std::filesystem::exists(stream)) stream.clear();
  } else {
    stream = testsupport::encode_x264(dir.path(), clip, kWidth, kHeight, "s", options);
  }
  ASSERT_FALSE(stream.empty()) << "the encoder failed";
  const std::vector<uint8_t> data = testsupport::read_file(stream);

  const Walk walk = walk_stream(data, 11, 9);
  for (const auto& p : walk.problems) ADD_FAILURE() << p;
  // At least eight CABAC slices must be walked, and the macroblock count must be a multiple of 99,
  // so every walked picture is complete.
  EXPECT_GE(walk.slices, 8);
  EXPECT_EQ(walk.macroblocks % 99, 0);
}

INSTANTIATE_TEST_SUITE_P(
    X264, CabacStreams,
    ::testing::Values("--profile main --bframes 0 --weightp 0 --keyint 4 --ref 3 --qp 20",
                      "x264-params=cabac-idc=1:bframes=0:weightp=0:keyint=4:qp=36:ref=2",
                      "x264-params=cabac-idc=2:bframes=0:weightp=0:keyint=4:crf=22:8x8dct=1",
                      "--profile high --bframes 0 --weightp 0 --keyint 4 --ref 4 --crf 18 --slices 3",
                      "--profile high --bframes 0 --weightp 0 --keyint 8 --qp 4 --cqm jvt --partitions all",
                      "--profile high --bframes 0 --weightp 0 --keyint 4 --qp 12 --no-8x8dct --subme 1"));

// Every in-scope CABAC conformance stream, frames and field pictures.
TEST(CabacConformanceStreams, EveryMacroblockParsesToItsSliceEnd) {
  const auto streams = testsupport::conformance_streams();
  if (streams.empty()) GTEST_SKIP() << "no conformance streams (AVC_CONFORMANCE_DIR)";
  int walked = 0;
  for (const auto& stream : streams) {
    const auto row = stream.path;
    if (!stream.in_scope) continue;
    const std::vector<uint8_t> data = testsupport::read_file(testsupport::conformance_dir() / row);
    ASSERT_FALSE(data.empty()) << row;
    // 22 by 18 macroblocks, 352x288, is the largest picture size the conformance streams are
    // decoded at here.
    const Walk walk = walk_stream(data, 22, 18);
    for (const auto& p : walk.problems) ADD_FAILURE() << row << ": " << p;
    // Only streams with at least one CABAC slice count toward the 15 required below.
    if (walk.slices > 0) ++walked;
    if (walk.slices > 0) std::printf("walked %s: %d slices, %d macroblocks\n", row.c_str(), walk.slices, walk.macroblocks);
  }
  EXPECT_GE(walked, 15);
}

}  // namespace
