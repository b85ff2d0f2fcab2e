// Slice header parsing, parameter-set activation, SEI and the detection of the
// first slice of a new picture, on hand-built NAL units.
#include <gtest/gtest.h>

#include "tests/avcdec/nal/nal_builder.h"
#include "avcdec/syntax/result_codes.h"

namespace avctest {
namespace {

class SliceHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(dec_.feed_one(sps_nal(sps_)), AVCDEC_NAL_SPS);
    ASSERT_EQ(dec_.feed_one(pps_nal(pps_)), AVCDEC_NAL_PPS);
  }
  int32_t slice(const SliceFields& f) { return dec_.feed_one(slice_nal(f)); }
  SpsFields sps_;
  PpsFields pps_;
  TestDecoder dec_{45, 36, 4};
};

TEST_F(SliceHeaderTest, SliceTypesReduceToPAndIAndRefuseB) {
  struct Case {
    uint32_t coded;
    int32_t result;
    uint32_t reduced;
  };
  const Case cases[] = {{7, AVCDEC_NAL_NEW_PICTURE, AVCDEC_SLICE_I}, {2, AVCDEC_NAL_NEW_PICTURE, AVCDEC_SLICE_I},
                        {4, AVCDEC_NAL_NEW_PICTURE, AVCDEC_SLICE_I}, {9, AVCDEC_NAL_NEW_PICTURE, AVCDEC_SLICE_I},
                        {0, AVCDEC_NAL_NEW_PICTURE, AVCDEC_SLICE_P}, {5, AVCDEC_NAL_NEW_PICTURE, AVCDEC_SLICE_P},
                        {3, AVCDEC_NAL_NEW_PICTURE, AVCDEC_SLICE_P}, {8, AVCDEC_NAL_NEW_PICTURE, AVCDEC_SLICE_P},
                        {1, AVCDEC_ERR_SLICE_B, 0},                  {6, AVCDEC_ERR_SLICE_B, 0},
                        {10, AVCDEC_ERR_SLICE_TYPE, 0}};
  ASSERT_EQ(slice({}), AVCDEC_NAL_NEW_PICTURE);  // IDR I slice starts decoding
  // Each accepted slice is a picture of its own (SP and SI slices leave their
  // picture without macroblocks, so only a new frame_num tells them apart).
  uint32_t frame_num = 1;
  for (const Case& c : cases) {
    SliceFields f;
    f.idr = false;
    f.slice_type = c.coded;
    f.frame_num = frame_num;
    EXPECT_EQ(slice(f), c.result) << "slice_type " << c.coded;
    if (c.result > 0) {
      EXPECT_EQ(dec_.ctx->slice.slice_type, c.reduced) << "slice_type " << c.coded;
      ++frame_num;
    }
  }
}

TEST_F(SliceHeaderTest, HeaderErrorsGiveTheirCodes) {
  struct Case {
    const char* what;
    SliceFields f;
    int32_t code;
  };
  std::vector<Case> cases;
  {
    SliceFields f;
    f.frame_num = 3;
    cases.push_back({"IDR with frame_num 3", f, AVCDEC_ERR_SLICE_IDR_FRAME_NUM});
  }
  {
    SliceFields f;
    f.pps_id = 5;
    cases.push_back({"missing PPS", f, AVCDEC_ERR_SLICE_PPS_MISSING});
  }
  {
    SliceFields f;
    f.pps_id = 300;
    cases.push_back({"PPS id above 255", f, AVCDEC_ERR_SLICE_PPS_MISSING});
  }
  {
    SliceFields f;
    f.qp_delta = 26;  // 26 + 0 + 26 = 52
    cases.push_back({"QP 52", f, AVCDEC_ERR_SLICE_QP});
  }
  {
    SliceFields f;
    f.qp_delta = -27;
    cases.push_back({"QP -1", f, AVCDEC_ERR_SLICE_QP});
  }
  {
    SliceFields f;
    f.deblock_idc = 3;
    cases.push_back({"deblocking idc 3", f, AVCDEC_ERR_SLICE_DEBLOCK_IDC});
  }
  {
    SliceFields f;
    f.alpha = 7;
    cases.push_back({"alpha offset 7", f, AVCDEC_ERR_SLICE_DEBLOCK_OFFSET});
  }
  {
    SliceFields f;
    f.beta = -7;
    cases.push_back({"beta offset -7", f, AVCDEC_ERR_SLICE_DEBLOCK_OFFSET});
  }
  for (const Case& c : cases) EXPECT_EQ(slice(c.f), c.code) << c.what;
  SliceFields edge;
  edge.qp_delta = 25;  // QP 51 is the top of the range
  EXPECT_EQ(slice(edge), AVCDEC_NAL_NEW_PICTURE);
}

TEST_F(SliceHeaderTest, NumRefIdxOverrideAboveThirtyOneIsRefused) {
  ASSERT_EQ(slice({}), AVCDEC_NAL_NEW_PICTURE);
  SliceFields p;
  p.idr = false;
  p.slice_type = 5;
  p.frame_num = 1;
  p.override_l0 = 32;
  EXPECT_EQ(slice(p), AVCDEC_ERR_SLICE_NUM_REF_IDX_L0);
  p.override_l0 = 31;
  EXPECT_EQ(slice(p), AVCDEC_NAL_NEW_PICTURE);
  EXPECT_EQ(dec_.ctx->slice.num_ref_idx_l0_active_minus1, 31u);
}

TEST_F(SliceHeaderTest, TruncatedHeaderIsAnErrorOfTheNalUnit) {
  auto nal = slice_nal({});
  nal.resize(7);  // start code, header and two bytes of slice header
  EXPECT_EQ(dec_.feed_one(nal), AVCDEC_ERR_NAL_TRUNCATED);
}

TEST_F(SliceHeaderTest, RefusedSliceLeavesMemoryManagementListAndSavedFieldsUntouched) {
  ASSERT_EQ(slice({}), AVCDEC_NAL_NEW_PICTURE);
  SliceFields marking;
  marking.idr = false;
  marking.slice_type = 5;
  marking.frame_num = 1;
  marking.adaptive_marking_ops = 2;
  ASSERT_EQ(slice(marking), AVCDEC_NAL_NEW_PICTURE);
  ASSERT_EQ(dec_.ctx->slice.mmco_count, 3u);  // two operations and the final 0
  const uint32_t applied_before = dec_.ctx->applied_mmco_count;
  const AvcSavedSlice saved_before = dec_.ctx->saved;

  // A redundant slice is refused; so is one with an out-of-range QP.
  PpsFields redundant_pps = pps_;
  redundant_pps.pps_id = 1;
  redundant_pps.redundant_pic_cnt_present = 1;
  ASSERT_EQ(dec_.feed_one(pps_nal(redundant_pps)), AVCDEC_NAL_PPS);
  SliceFields redundant = marking;
  redundant.pps_id = 1;
  redundant.frame_num = 2;
  redundant.redundant_pic_cnt = 1;
  EXPECT_EQ(slice(redundant), AVCDEC_ERR_SLICE_REDUNDANT);
  SliceFields bad_qp = marking;
  bad_qp.frame_num = 2;
  bad_qp.qp_delta = 40;
  EXPECT_EQ(slice(bad_qp), AVCDEC_ERR_SLICE_QP);

  EXPECT_EQ(dec_.ctx->slice.mmco_count, 3u);
  EXPECT_EQ(dec_.ctx->applied_mmco_count, applied_before);
  EXPECT_EQ(dec_.ctx->slice.frame_num, 1u);
  EXPECT_EQ(dec_.ctx->active_pps.pic_parameter_set_id, 0u);
  EXPECT_EQ(dec_.ctx->saved.frame_num, saved_before.frame_num);

  // The next accepted slice moves the operations of the last accepted one.
  SliceFields next = marking;
  next.frame_num = 2;
  next.adaptive_marking_ops = 0;
  ASSERT_EQ(slice(next), AVCDEC_NAL_NEW_PICTURE);
  EXPECT_EQ(dec_.ctx->applied_mmco_count, 3u);
  EXPECT_EQ(dec_.ctx->applied_mmco[0].operation, 1u);
  EXPECT_EQ(dec_.ctx->applied_mmco[2].operation, 0u);
}

TEST_F(SliceHeaderTest, GeometryAndActivationFollowTheNamedSets) {
  ASSERT_EQ(slice({}), AVCDEC_NAL_NEW_PICTURE);
  const AvcContext* ctx = dec_.ctx;
  EXPECT_EQ(ctx->slice.pic_width_in_mbs, 11u);
  EXPECT_EQ(ctx->slice.pic_height_in_mbs, 9u);
  EXPECT_EQ(ctx->slice.pic_size_in_mbs, 99u);
  EXPECT_EQ(ctx->luma_stride, 176u);
  EXPECT_EQ(ctx->slice.idr_pic_id, 0u);
  // Level 30 at 11 x 9 macroblocks holds 81 frames: limited to 2R = 8, at least num_ref_frames.
  EXPECT_EQ(ctx->dpb_size, 8u);

  // Re-sending the SPS with another size re-activates it at the next slice.
  SpsFields bigger = sps_;
  bigger.width_mbs_minus1 = 19;
  bigger.level_idc = 11;  // 345600 / (20 * 9 * 384) = 5 frames
  ASSERT_EQ(dec_.feed_one(sps_nal(bigger)), AVCDEC_NAL_SPS);
  EXPECT_EQ(ctx->luma_stride, 176u) << "activation waits for a slice";
  SliceFields second;
  second.idr_pic_id = 1;
  ASSERT_EQ(slice(second), AVCDEC_NAL_NEW_PICTURE);
  EXPECT_EQ(ctx->luma_stride, 320u);
  EXPECT_EQ(ctx->dpb_size, 5u);
  EXPECT_EQ(ctx->slice.pic_size_in_mbs, 180u);
}

TEST_F(SliceHeaderTest, MbaffSequenceIsRefusedForFieldAndFrameSlices) {
  SpsFields mbaff = sps_;
  mbaff.sps_id = 1;
  mbaff.frame_mbs_only = 0;
  mbaff.mbaff = 1;
  mbaff.height_map_units_minus1 = 4;
  ASSERT_EQ(dec_.feed_one(sps_nal(mbaff)), AVCDEC_NAL_SPS);
  PpsFields pps = pps_;
  pps.pps_id = 2;
  pps.sps_id = 1;
  ASSERT_EQ(dec_.feed_one(pps_nal(pps)), AVCDEC_NAL_PPS);
  for (int field : {0, 1}) {
    SliceFields f;
    f.pps_id = 2;
    f.field_pic = field;
    EXPECT_EQ(slice(f), AVCDEC_ERR_SPS_MBAFF) << "field_pic_flag " << field;
  }
}

// Slices of one picture and the first slices of new pictures. Slices of 10
// macroblocks leave their picture incomplete, so that only a changed header
// field can start the next one.
TEST_F(SliceHeaderTest, NewPictureDetection) {
  const AvcContext* ctx = dec_.ctx;
  SliceFields top_half;
  top_half.mbs = 50;
  ASSERT_EQ(slice(top_half), AVCDEC_NAL_NEW_PICTURE);
  SliceFields bottom_half;
  bottom_half.first_mb = 50;
  bottom_half.mbs = 49;
  EXPECT_EQ(slice(bottom_half), AVCDEC_NAL_SLICE) << "differs only in first_mb_in_slice";
  ASSERT_EQ(ctx->mbs_decoded, 99u);

  SliceFields partial;  // the reference header again, first_mb 0
  partial.mbs = 10;
  EXPECT_EQ(slice(partial), AVCDEC_NAL_NEW_PICTURE) << "previous picture complete";
  EXPECT_EQ(slice(partial), AVCDEC_NAL_SLICE) << "previous picture incomplete";

  struct Case {
    const char* what;
    SliceFields f;
  };
  std::vector<Case> changes;
  {
    SliceFields f;
    f.poc_lsb = 2;
    changes.push_back({"pic_order_cnt_lsb", f});
  }
  {
    SliceFields f;
    f.idr_pic_id = 7;
    changes.push_back({"idr_pic_id", f});
  }
  {
    SliceFields f;
    f.idr = false;
    f.frame_num = 1;
    changes.push_back({"nal_unit_type and frame_num", f});
  }
  for (Case& c : changes) {
    slice(partial);  // back to the reference header
    ASSERT_LT(ctx->mbs_decoded, 99u);
    c.f.mbs = 10;
    EXPECT_EQ(slice(c.f), AVCDEC_NAL_NEW_PICTURE) << c.what;
  }

  // A non-reference picture followed by a reference one with the same frame_num.
  SliceFields nonref;
  nonref.idr = false;
  nonref.nal_ref_idc = 0;
  nonref.frame_num = 2;
  nonref.slice_type = 5;
  nonref.mbs = 10;
  ASSERT_EQ(slice(nonref), AVCDEC_NAL_NEW_PICTURE);
  SliceFields ref = nonref;
  ref.nal_ref_idc = 2;
  EXPECT_EQ(slice(ref), AVCDEC_NAL_NEW_PICTURE);
  SliceFields ref_other_idc = ref;
  ref_other_idc.nal_ref_idc = 1;
  ref_other_idc.first_mb = 10;
  EXPECT_EQ(slice(ref_other_idc), AVCDEC_NAL_SLICE) << "both reference: nal_ref_idc may differ";
}

TEST_F(SliceHeaderTest, PrivateSeiMessages) {
  AvcContext* ctx = dec_.ctx;
  EXPECT_EQ(dec_.feed_one(annexb_nal(0, 6, {224, 1, 0x01, 0x80})), AVCDEC_NAL_NEW_PICTURE);
  EXPECT_EQ(ctx->sei_private_flag, 1u);
  EXPECT_EQ(dec_.feed_one(annexb_nal(0, 6, {224, 2, 0x00, 0x80})), AVCDEC_NAL_NEW_PICTURE);
  EXPECT_EQ(ctx->sei_private_flag, 1u) << "size other than 1 changes nothing";
  ASSERT_EQ(dec_.feed_one(sps_nal(sps_)), AVCDEC_NAL_SPS);
  EXPECT_EQ(ctx->sei_private_flag, 0u) << "a stored SPS clears the flag";

  EXPECT_EQ(ctx->sei_private.payload_type, 0);
  dec_.feed_one(annexb_nal(0, 6, {240, 3, 0x11, 0x22, 0x33, 0x80}));
  EXPECT_EQ(ctx->sei_private.payload_type, 240);
  EXPECT_EQ(ctx->sei_private.payload_size, 3u);
  EXPECT_EQ(ctx->sei_private.payload, ctx->sei_private.buffer);
  EXPECT_EQ(ctx->sei_private.buffer[0], 0x11);
  EXPECT_EQ(ctx->sei_private.buffer[2], 0x33);
  // A size beyond the NAL unit reads zeros past its end, never beyond the buffer.
  dec_.feed_one(annexb_nal(0, 6, {240, 255, 0x44, 0x80}));
  EXPECT_EQ(ctx->sei_private.payload_size, 255u);
  EXPECT_EQ(ctx->sei_private.buffer[0], 0x44);
  EXPECT_EQ(ctx->sei_private.buffer[254], 0);
  avcdec_reset(ctx);
  EXPECT_EQ(ctx->sei_private.payload_type, 0);
}

TEST_F(SliceHeaderTest, DequantTablesFollowTheActiveLists) {
  ASSERT_EQ(slice({}), AVCDEC_NAL_NEW_PICTURE);
  const AvcDequantTables& t = dec_.ctx->dequant;
  // Flat lists: 16 x normAdjust (10, 16, 13 for qP % 6 = 0; 18, 29, 23 for 5).
  EXPECT_EQ(t.scale4x4[0][0][0], 160);
  EXPECT_EQ(t.scale4x4[0][0][5], 256);
  EXPECT_EQ(t.scale4x4[1][0][1], 208);
  EXPECT_EQ(t.scale4x4[2][5][16 + 15], 16 * 29);
  EXPECT_EQ(t.scale8x8[0][0], 16 * 20);
  EXPECT_EQ(t.scale8x8[0][9], 16 * 18);
  EXPECT_EQ(t.scale8x8[5][64 + 18], 16 * 58);
}

}  // namespace
}  // namespace avctest
