// The CAVLC slice-data loop on hand-made slice data: intra macroblocks end to
// end, the failure bits of out-of-range syntax, and skip runs that reach past
// the picture (also runs large enough to wrap a 32-bit address).
#include <gtest/gtest.h>

#include <cstring>

#include "avcdec/avcdec.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/mb_layer_cavlc.h"
#include "avcdec/syntax/slice_data.h"
#include "tests/avcdec/cavlc/bit_writer.h"

namespace {

using cavlctest::BitWriter;

class SliceLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    AvcConfig cfg{};
    cfg.max_width_mbs = 4;
    cfg.max_height_mbs = 6;
    cfg.ref_frames = 1;
    // A fatal assertion in SetUp stops the test before its body runs, so no test sees a null
    // context.
    ctx_ = avcdec_create(&cfg);
    ASSERT_NE(ctx_, nullptr);
    // A 2x2-macroblock I picture, deblocking off, no frame store chosen.
    ctx_->luma_stride = 32;
    ctx_->current_store = -1;
    AvcSliceHeader& h = ctx_->slice;
    h.pic_width_in_mbs = 2;
    h.pic_height_in_mbs = 2;
    // 2 x 2 = 4; the out-of-range cases rely on address 4 being the first one past the picture.
    h.pic_size_in_mbs = 4;
    h.slice_type = AVCDEC_SLICE_I;
    h.disable_deblocking_filter_idc = 1;
    // QpDeltaWrapsInsideTheRange overwrites this to pick the starting QP of its slice.
    ctx_->active_pps.pic_init_qp_minus26 = 0;
  }
  void TearDown() override { avcdec_destroy(ctx_); }

  // finish() gives the bytes and the exact payload bit count; the result is the return code of the
  // slice-data loop, 0 on success.
  int32_t run(const BitWriter& w) {
    uint32_t payload_bits = 0;
    const std::vector<uint8_t> bytes = w.finish(&payload_bits);
    // Zeroing 8 bytes past the payload gives the reader's window defined bits after the end; the
    // reader's buffer must hold at least bytes.size() + 8 bytes.
    std::memset(ctx_->reader.buffer, 0, bytes.size() + 8);
    std::memcpy(ctx_->reader.buffer, bytes.data(), bytes.size());
    avcdec_reader_load(&ctx_->reader, payload_bits, uint32_t(bytes.size()));
    // Reset so each call counts only the macroblocks of its own slice.
    ctx_->mbs_decoded = 0;
    return avcdec_slice_data_cavlc(ctx_);
  }

  // An Intra_16x16 DC macroblock without residual (mb_type 1 of an I slice).
  static void i16x16_dc_no_residual(BitWriter* w, uint32_t mb_type) {
    // The caller passes mb_type, so the same helper writes I-slice codes (3) and P-slice codes
    // offset by the five P types (5 + 3).
    w->ue(mb_type);
    w->ue(0);                  // intra_chroma_pred_mode DC
    w->se(0);                  // mb_qp_delta
    // With no residual coded besides the Intra16x16 DC block, and no neighbour holding
    // coefficients, nC is 0 and table 0 applies.
    w->bits(cavlctest::coeff_token(0, 0, 0));  // DC block of the luma, TotalCoeff 0
  }

  AvcContext* ctx_ = nullptr;
};

TEST_F(SliceLoop, WholePictureOfIntra16x16Macroblocks) {
  BitWriter w;
  // DC prediction needs no neighbours, so even address 0 decodes; four macroblocks fill the 2x2
  // picture.
  for (int i = 0; i < 4; ++i) i16x16_dc_no_residual(&w, 3);  // prediction mode 2 (DC)
  EXPECT_EQ(run(w), 0);
  EXPECT_EQ(ctx_->mbs_decoded, 4u);
}

TEST_F(SliceLoop, SliceStartingPastThePicture) {
  // Equal to pic_size_in_mbs, so the slice starts outside the picture with no data at all.
  ctx_->slice.first_mb_in_slice = 4;
  EXPECT_EQ(run(BitWriter()), AVCDEC_SLICE_DATA_OUTSIDE);
}

TEST_F(SliceLoop, OutOfRangeSyntaxStopsAtTheMacroblock) {
  // Each case stops at its bad element in the first macroblock, so a correct decoder fails before
  // counting any macroblock.
  struct Case {
    const char* name;
    void (*write)(BitWriter*);
    int32_t expected;
  };
  const Case cases[] = {
      {"I-slice mb_type 26", [](BitWriter* w) { w->ue(26); }, AVCDEC_SLICE_DATA_PRED},
      {"intra_chroma_pred_mode 4",
       [](BitWriter* w) {
         w->ue(3);
         // intra_chroma_pred_mode only goes up to 3.
         w->ue(4);
       },
       AVCDEC_SLICE_DATA_PRED},
      {"mb_qp_delta -27",
       [](BitWriter* w) {
         w->ue(3);
         w->ue(0);
         // mb_qp_delta may go no lower than -26.
         w->se(-27);
       },
       AVCDEC_SLICE_DATA_PRED},
      {"coded_block_pattern code 48",
       [](BitWriter* w) {
         // mb_type 0 is I_NxN: sixteen prev_intra4x4_pred_mode_flag bits of 1, chroma mode 0, then
         // coded_block_pattern code 48, one past the last code 47.
         w->ue(0);
         for (int b = 0; b < 16; ++b) w->u(1, 1);
         w->ue(0);
         w->ue(48);
       },
       AVCDEC_SLICE_DATA_PRED},
      {"vertical prediction without the macroblock above",
       [](BitWriter* w) {
         // Address 0 has no macroblock above, so vertical prediction has nothing to copy.
         w->ue(1);  // Intra_16x16, mode 0 (vertical)
         w->ue(0);
         w->se(0);
         w->bits(cavlctest::coeff_token(0, 0, 0));
       },
       AVCDEC_SLICE_DATA_INTRA_EDGE},
      {"coeff_token that does not exist",
       [](BitWriter* w) {
         w->ue(3);
         w->ue(0);
         w->se(0);
         // No coeff_token code word starts with sixteen zeros; the same bits fail
         // avcdec_residual_block_cavlc with kAvcResidualToken.
         w->u(16, 0);
         w->u(8, 0xff);
       },
       AVCDEC_SLICE_DATA_TOKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    c.write(&w);
    EXPECT_EQ(run(w), c.expected);
    EXPECT_EQ(ctx_->mbs_decoded, 0u);
  }
}

// The running QP wraps modulo 52: (0 - 26 + 52) % 52 = 26 and (51 + 25 + 52) % 52 = 24.
TEST_F(SliceLoop, QpDeltaWrapsInsideTheRange) {
  // Running QP 0 with -26 gives 26; 51 with +25 gives 24.
  struct Case {
    int slice_qp;
    int delta;
    int expected;
  };
  for (const Case& c : {Case{0, -26, 26}, Case{51, 25, 24}}) {
    ctx_->active_pps.pic_init_qp_minus26 = c.slice_qp - 26;
    // Address 3 is column 1 of row 1, so after the row swap its entry is index 1 of row 0.
    ctx_->slice.first_mb_in_slice = 3;  // one macroblock, the last
    BitWriter w;
    w.ue(3);
    w.ue(0);
    w.se(c.delta);
    w.bits(cavlctest::coeff_token(0, 0, 0));
    EXPECT_EQ(run(w), 0);
    EXPECT_EQ(ctx_->mb_context_rows[0][1].qp_y, c.expected);  // the row swap moved it above
  }
}

TEST_F(SliceLoop, PSliceTypesAndSkipRunsOutOfRange) {
  // In P slices each macroblock is preceded by mb_skip_run; ue(0) means no skipped macroblocks
  // before mb_type.
  ctx_->slice.slice_type = AVCDEC_SLICE_P;
  {
    SCOPED_TRACE("mb_type 31");
    BitWriter w;
    w.ue(0);
    // P mb_type runs from 0 to 30 (five P types and 26 intra types), so 31 is the first value out
    // of range.
    w.ue(31);
    EXPECT_EQ(run(w), AVCDEC_SLICE_DATA_BAD_P_TYPE);
  }
  {
    SCOPED_TRACE("mb_type 65541");
    BitWriter w;
    w.ue(0);
    // 65541 is 65536 + 5, so a check on the low 16 bits alone would see the valid value 5.
    w.ue(65541);
    EXPECT_EQ(run(w), AVCDEC_SLICE_DATA_BAD_P_TYPE);
  }
  {
    SCOPED_TRACE("skip run one past the picture");
    ctx_->slice.first_mb_in_slice = 1;
    BitWriter w;
    // Starting at 1, a run of 3 ends on address 3; a run of 4 reaches address 4, past the picture,
    // and is refused before any skip is counted.
    w.ue(4);
    EXPECT_EQ(run(w), AVCDEC_SLICE_DATA_OUTSIDE);
    EXPECT_EQ(ctx_->mbs_decoded, 0u);
  }
  {
    SCOPED_TRACE("skip run that would wrap the address");
    ctx_->slice.first_mb_in_slice = 1;
    BitWriter w;
    // 1 + 0xfffffffe is 0xffffffff, and one more macroblock wraps a 32-bit address to 0, which
    // would look inside the picture.
    w.ue(0xfffffffeu);
    EXPECT_EQ(run(w), AVCDEC_SLICE_DATA_OUTSIDE);
    EXPECT_EQ(ctx_->mbs_decoded, 0u);
  }
}

TEST_F(SliceLoop, SpAndSiSlicesDecodeNoMacroblock) {
  // raw % 5 gives 3 (SP) for 3 and 8 and 4 (SI) for 4 and 9; the loop returns 0 but decodes no
  // macroblock.
  for (uint32_t raw : {3u, 4u, 8u, 9u}) {
    SCOPED_TRACE(raw);
    ctx_->slice.slice_type_raw = raw;
    ctx_->slice.slice_type = raw % 5 == 3 ? AVCDEC_SLICE_P : AVCDEC_SLICE_I;
    BitWriter w;
    i16x16_dc_no_residual(&w, 3);
    EXPECT_EQ(run(w), 0);
    EXPECT_EQ(ctx_->mbs_decoded, 0u);
  }
}

TEST_F(SliceLoop, IntraMacroblockOfAPSlice) {
  // mb_skip_run 0, then mb_type 5 + 3 = Intra_16x16 DC: decoded like in an I slice.
  ctx_->slice.slice_type = AVCDEC_SLICE_P;
  ctx_->slice.first_mb_in_slice = 3;
  BitWriter w;
  w.ue(0);
  // P-slice intra mb_types follow the five P types, so 8 is I-slice mb_type 3.
  i16x16_dc_no_residual(&w, 5 + 3);
  EXPECT_EQ(run(w), 0);
  EXPECT_EQ(ctx_->mbs_decoded, 1u);
}

}  // namespace
