// Sequence and picture parameter sets: checks and their codes, storage,
// buffer size by level, scaling lists and their fall-back rules.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/avcdec/nal/nal_builder.h"
#include "avcdec/syntax/constant_tables.h"
#include "avcdec/syntax/result_codes.h"

namespace avctest {
namespace {

// A refused set whose identifier was read empties that slot (the stream meant to replace
// the set there); one whose identifier is out of range or cut short empties none. Other
// slots keep their sets.
TEST(Sps, RefusedSetsGiveTheirCodesAndEmptyTheirSlot) {
  struct Case {
    const char* what;
    SpsFields f;
    int32_t code;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change, int32_t code) {
    SpsFields f;
    change(f);
    cases.push_back({what, f, code});
  };
  add("profile 88", [](SpsFields& f) { f.profile_idc = 88; }, AVCDEC_ERR_SPS_PROFILE);
  add("id 32", [](SpsFields& f) { f.sps_id = 32; f.profile_idc = 88; }, AVCDEC_ERR_SPS_ID);
  add("High 4:0:0", [](SpsFields& f) { f.profile_idc = 100; f.chroma_format_idc = 0; }, AVCDEC_ERR_SPS_FORMAT);
  add("High 4:2:2", [](SpsFields& f) { f.profile_idc = 100; f.chroma_format_idc = 2; }, AVCDEC_ERR_SPS_FORMAT);
  add("High 10-bit luma", [](SpsFields& f) { f.profile_idc = 100; f.bit_depth_luma_minus8 = 2; }, AVCDEC_ERR_SPS_FORMAT);
  add("frame_num bits", [](SpsFields& f) { f.log2_max_frame_num_minus4 = 13; }, AVCDEC_ERR_SPS_FRAME_NUM);
  add("POC type 3", [](SpsFields& f) { f.poc_type = 3; }, AVCDEC_ERR_SPS_POC_TYPE);
  add("POC lsb bits", [](SpsFields& f) { f.log2_max_poc_lsb_minus4 = 13; }, AVCDEC_ERR_SPS_FORMAT);
  add("17 reference frames", [](SpsFields& f) { f.num_ref_frames = 17; }, AVCDEC_ERR_SPS_NUM_REF_FRAMES);
  add("3 reference frames, R = 2", [](SpsFields& f) { f.num_ref_frames = 3; }, AVCDEC_ERR_SPS_REF_LIMIT);
  add("one macroblock wide", [](SpsFields& f) { f.width_mbs_minus1 = 0; }, AVCDEC_ERR_SPS_SIZE);
  add("one map unit high", [](SpsFields& f) { f.height_map_units_minus1 = 0; }, AVCDEC_ERR_SPS_SIZE);
  add("121 macroblocks wide", [](SpsFields& f) { f.width_mbs_minus1 = 120; }, AVCDEC_ERR_SPS_SIZE);
  add("69 rows", [](SpsFields& f) { f.height_map_units_minus1 = 68; }, AVCDEC_ERR_SPS_SIZE);
  add("fields of 35 map units", [](SpsFields& f) { f.frame_mbs_only = 0; f.height_map_units_minus1 = 34; },
      AVCDEC_ERR_SPS_SIZE);
  add("fields of Hmax map units", [](SpsFields& f) { f.frame_mbs_only = 0; f.height_map_units_minus1 = 67; },
      AVCDEC_ERR_SPS_SIZE);
  add("crop all rows", [](SpsFields& f) { f.crop = true; f.crop_offsets[2] = 72; }, AVCDEC_ERR_SPS_CROP);
  add("crop all columns", [](SpsFields& f) { f.crop = true; f.crop_offsets[0] = 44; f.crop_offsets[1] = 44; },
      AVCDEC_ERR_SPS_CROP);
  // Offsets that wrap a 32-bit sum to a small number must still be refused.
  add("crop wrapping 32 bits", [](SpsFields& f) { f.crop = true; f.crop_offsets[2] = 0x7fffffff; f.crop_offsets[3] = 0x7fffffff; },
      AVCDEC_ERR_SPS_CROP);
  add("crop wrapping 32 bits (columns)", [](SpsFields& f) { f.crop = true; f.crop_offsets[0] = 0x80000000u; },
      AVCDEC_ERR_SPS_CROP);

  TestDecoder dec(120, 68, 2);
  SpsFields other;
  other.sps_id = 1;
  ASSERT_EQ(dec.feed_one(sps_nal(other)), AVCDEC_NAL_SPS);
  const AvcSps other_before = dec.ctx->sps_table[1];
  for (const Case& c : cases) {
    ASSERT_EQ(dec.feed_one(sps_nal({})), AVCDEC_NAL_SPS);
    const AvcSps before = dec.ctx->sps_table[0];
    EXPECT_EQ(dec.feed_one(sps_nal(c.f)), c.code) << c.what;
    if (c.f.sps_id == 0) {
      EXPECT_EQ(dec.ctx->sps_table[0].seq_parameter_set_id, kAvcEmptySps) << c.what << ": slot 0 still usable";
    } else {
      EXPECT_EQ(std::memcmp(&dec.ctx->sps_table[0], &before, sizeof(AvcSps)), 0) << c.what << ": slot 0 changed";
    }
    EXPECT_EQ(std::memcmp(&dec.ctx->sps_table[1], &other_before, sizeof(AvcSps)), 0) << c.what << ": slot 1 changed";
  }

  // Cut short: after its identifier the slot is emptied, within it nothing is.
  const std::vector<uint8_t> whole = sps_nal({});
  const std::vector<uint8_t> after_id = annexb_nal(3, 7, {77, 0, 30, 0x80});  // ue 0, then nothing
  const std::vector<uint8_t> before_id = annexb_nal(3, 7, {77, 0, 30});
  ASSERT_EQ(dec.feed_one(whole), AVCDEC_NAL_SPS);
  EXPECT_EQ(dec.feed_one(after_id), AVCDEC_ERR_NAL_TRUNCATED);
  EXPECT_EQ(dec.ctx->sps_table[0].seq_parameter_set_id, kAvcEmptySps);
  ASSERT_EQ(dec.feed_one(whole), AVCDEC_NAL_SPS);
  EXPECT_EQ(dec.feed_one(before_id), AVCDEC_ERR_NAL_TRUNCATED);
  EXPECT_EQ(dec.ctx->sps_table[0].seq_parameter_set_id, 0u);
}

TEST(Sps, AcceptedLimitsAndStoredFields) {
  TestDecoder dec(120, 68, 16);
  SpsFields wide;
  wide.width_mbs_minus1 = 119;
  wide.height_map_units_minus1 = 67;
  EXPECT_EQ(dec.feed_one(sps_nal(wide)), AVCDEC_NAL_SPS);
  SpsFields fields;
  fields.sps_id = 31;
  fields.frame_mbs_only = 0;
  fields.height_map_units_minus1 = 33;  // 34 map units of field rows in 68 macroblock rows
  fields.crop = true;
  fields.crop_offsets[0] = 1;
  fields.crop_offsets[1] = 2;
  fields.crop_offsets[2] = 3;
  fields.crop_offsets[3] = 4;
  fields.log2_max_frame_num_minus4 = 12;
  ASSERT_EQ(dec.feed_one(sps_nal(fields)), AVCDEC_NAL_SPS);
  const AvcSps& s = dec.ctx->sps_table[31];
  EXPECT_EQ(s.seq_parameter_set_id, 31u);
  EXPECT_EQ(s.frame_width, 176u);
  EXPECT_EQ(s.frame_height, 34u * 32u);
  EXPECT_EQ(s.crop_left, 2u);
  EXPECT_EQ(s.crop_right, 4u);
  EXPECT_EQ(s.crop_top, 12u) << "CropUnitY is 4 for field sequences";
  EXPECT_EQ(s.crop_bottom, 16u);
  EXPECT_EQ(s.max_frame_num, 1u << 16);
  EXPECT_EQ(s.direct_8x8_in_effect, 1u);
  EXPECT_EQ(s.changed, 1u);
}

TEST(Sps, BufferSizeByLevel) {
  struct Case {
    int level;
    uint32_t width_minus1, height_minus1;
    int frame_mbs_only;
    int32_t from_level;
  };
  const Case cases[] = {
      {30, 44, 35, 1, 5},     // 720 x 576: 3110400 / (45 * 36 * 384)
      {42, 119, 67, 1, 4},    // level 42 takes the capacity of 40 and 41
      {40, 119, 67, 1, 4},
      {9, 10, 8, 1, 16},      // levels without an entry: 16 frames
      {52, 10, 8, 1, 16},
      {51, 10, 8, 1, 16},     // capped at 16
      {30, 44, 17, 0, 5},     // field sequence: map units count twice
  };
  for (const Case& c : cases) {
    AvcSps sps{};
    sps.level_idc = uint32_t(c.level);
    sps.pic_width_in_mbs_minus1 = c.width_minus1;
    sps.pic_height_in_map_units_minus1 = c.height_minus1;
    sps.frame_mbs_only_flag = uint32_t(c.frame_mbs_only);
    EXPECT_EQ(avcdec_dpb_size_from_level(&sps), c.from_level) << "level " << c.level;
  }
  // The stored size: limited to 2R, then at least num_ref_frames.
  TestDecoder dec(120, 68, 2);
  SpsFields sd;
  sd.width_mbs_minus1 = 44;
  sd.height_map_units_minus1 = 35;
  sd.num_ref_frames = 2;
  ASSERT_EQ(dec.feed_one(sps_nal(sd)), AVCDEC_NAL_SPS);
  EXPECT_EQ(dec.ctx->sps_table[0].dpb_frames, 4u);
  sd.level_idc = 10;  // 0 frames from the level, raised to num_ref_frames
  ASSERT_EQ(dec.feed_one(sps_nal(sd)), AVCDEC_NAL_SPS);
  EXPECT_EQ(dec.ctx->sps_table[0].dpb_frames, 2u);
}

// As for sequence sets: a refused set whose identifier was read empties that slot, also
// when it names a sequence set that is missing.
TEST(Pps, RefusedSetsGiveTheirCodesAndEmptyTheirSlot) {
  struct Case {
    const char* what;
    PpsFields f;
    int32_t code;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change, int32_t code) {
    PpsFields f;
    change(f);
    cases.push_back({what, f, code});
  };
  add("id 256", [](PpsFields& f) { f.pps_id = 256; }, AVCDEC_ERR_PPS_ID);
  add("missing SPS", [](PpsFields& f) { f.sps_id = 3; }, AVCDEC_ERR_PPS_SPS_MISSING);
  add("SPS id 32", [](PpsFields& f) { f.sps_id = 32; }, AVCDEC_ERR_PPS_SPS_MISSING);
  add("slice groups", [](PpsFields& f) { f.slice_groups_minus1 = 1; }, AVCDEC_ERR_PPS_SLICE_GROUPS);
  add("32 list-0 references", [](PpsFields& f) { f.l0_default_minus1 = 32; }, AVCDEC_ERR_PPS_NUM_REF_IDX_L0);
  add("weighted prediction", [](PpsFields& f) { f.weighted_pred = 1; }, AVCDEC_ERR_PPS_WEIGHTED_PRED);
  add("weighted bi-prediction", [](PpsFields& f) { f.weighted_bipred = 2; }, AVCDEC_ERR_PPS_WEIGHTED_PRED);
  add("init QP 26", [](PpsFields& f) { f.init_qp_minus26 = 26; }, AVCDEC_ERR_PPS_INIT_QP);
  add("init QP -27", [](PpsFields& f) { f.init_qp_minus26 = -27; }, AVCDEC_ERR_PPS_INIT_QP);
  add("chroma offset 13", [](PpsFields& f) { f.chroma_qp_offset = 13; }, AVCDEC_ERR_PPS_CHROMA_QP_OFFSET);
  add("second chroma offset -13", [](PpsFields& f) { f.extension = true; f.second_chroma_qp_offset = -13; },
      AVCDEC_ERR_PPS_CHROMA_QP_OFFSET);
  TestDecoder dec;
  ASSERT_EQ(dec.feed_one(sps_nal({})), AVCDEC_NAL_SPS);
  PpsFields other;
  other.pps_id = 1;
  ASSERT_EQ(dec.feed_one(pps_nal(other)), AVCDEC_NAL_PPS);
  for (const Case& c : cases) {
    ASSERT_EQ(dec.feed_one(pps_nal({})), AVCDEC_NAL_PPS);
    EXPECT_EQ(dec.feed_one(pps_nal(c.f)), c.code) << c.what;
    const uint32_t expected = c.f.pps_id == 0 ? kAvcEmptyPps : 0u;
    EXPECT_EQ(dec.ctx->pps_table[0].pic_parameter_set_id, expected) << c.what;
    EXPECT_EQ(dec.ctx->pps_table[1].pic_parameter_set_id, 1u) << c.what;
  }
  PpsFields ok;
  ok.pps_id = 255;
  ok.extension = true;
  ok.transform_8x8 = 1;
  ok.second_chroma_qp_offset = 12;
  ok.chroma_qp_offset = -12;
  ASSERT_EQ(dec.feed_one(pps_nal(ok)), AVCDEC_NAL_PPS);
  const AvcPps& p = dec.ctx->pps_table[255];
  EXPECT_EQ(p.transform_8x8_mode_flag, 1u);
  EXPECT_EQ(p.second_chroma_qp_index_offset, 12);
  EXPECT_EQ(p.chroma_qp_index_offset, -12);
  EXPECT_EQ(p.sps, &dec.ctx->sps_table[0]);
  PpsFields short_form;
  short_form.chroma_qp_offset = 5;
  ASSERT_EQ(dec.feed_one(pps_nal(short_form)), AVCDEC_NAL_PPS);
  EXPECT_EQ(dec.ctx->pps_table[0].second_chroma_qp_index_offset, 5) << "defaults to chroma_qp_index_offset";
}

// Slices of a refused set are not decoded against the earlier set of its identifier:
// neither directly (a refused picture set), nor through a picture set on a refused sequence
// set; the identifier serves again once an accepted set of it comes. Each scenario starts
// from a decoded picture of sequence set 0 and picture set 0.
TEST(ParameterSets, ARefusedSetsIdentifierIsUnusableUntilAnAcceptedSetComes) {
  struct Step {
    std::vector<uint8_t> nal;
    int32_t result;
  };
  struct Scenario {
    const char* what;
    std::vector<Step> steps;
  };
  SpsFields three_refs;
  three_refs.num_ref_frames = 3;
  SpsFields monochrome;
  monochrome.profile_idc = 100;
  monochrome.chroma_format_idc = 0;
  SpsFields too_wide;
  too_wide.width_mbs_minus1 = 120;
  SpsFields sps1;
  sps1.sps_id = 1;
  SpsFields sps1_three_refs = three_refs;
  sps1_three_refs.sps_id = 1;
  PpsFields weighted;
  weighted.weighted_pred = 1;
  PpsFields pps1;
  pps1.pps_id = 1;
  PpsFields pps1_on_sps1 = pps1;
  pps1_on_sps1.sps_id = 1;
  SliceFields via_pps1;
  via_pps1.pps_id = 1;
  const std::vector<uint8_t> sps = sps_nal({}), pps = pps_nal({}), idr = slice_nal({});

  const Scenario scenarios[] = {
      {"3 reference frames, R = 2",
       {{sps_nal(three_refs), AVCDEC_ERR_SPS_REF_LIMIT},
        {idr, AVCDEC_ERR_PPS_SPS_MISSING},
        {pps, AVCDEC_ERR_PPS_SPS_MISSING},
        {idr, AVCDEC_ERR_SLICE_PPS_MISSING},
        {sps, AVCDEC_NAL_SPS},
        {idr, AVCDEC_ERR_SLICE_PPS_MISSING},  // the picture set was refused on the refused sequence set
        {pps, AVCDEC_NAL_PPS},
        {idr, AVCDEC_NAL_NEW_PICTURE}}},
      {"monochrome",
       {{sps_nal(monochrome), AVCDEC_ERR_SPS_FORMAT},
        {idr, AVCDEC_ERR_PPS_SPS_MISSING},
        {sps, AVCDEC_NAL_SPS},
        {idr, AVCDEC_NAL_NEW_PICTURE}}},  // the picture set, parsed before, serves again
      {"wider than configured",
       {{sps_nal(too_wide), AVCDEC_ERR_SPS_SIZE},
        {pps, AVCDEC_ERR_PPS_SPS_MISSING},
        {idr, AVCDEC_ERR_SLICE_PPS_MISSING},
        {sps, AVCDEC_NAL_SPS},
        {pps, AVCDEC_NAL_PPS},
        {idr, AVCDEC_NAL_NEW_PICTURE}}},
      {"weighted picture set",
       {{pps_nal(pps1), AVCDEC_NAL_PPS},
        {pps_nal(weighted), AVCDEC_ERR_PPS_WEIGHTED_PRED},
        {idr, AVCDEC_ERR_SLICE_PPS_MISSING},
        {slice_nal(via_pps1), AVCDEC_NAL_NEW_PICTURE},  // other identifiers serve on
        {pps, AVCDEC_NAL_PPS},
        {idr, AVCDEC_NAL_NEW_PICTURE}}},
      {"another sequence set refused",
       {{sps_nal(sps1), AVCDEC_NAL_SPS},
        {pps_nal(pps1_on_sps1), AVCDEC_NAL_PPS},
        {sps_nal(sps1_three_refs), AVCDEC_ERR_SPS_REF_LIMIT},
        {slice_nal(via_pps1), AVCDEC_ERR_PPS_SPS_MISSING},
        {idr, AVCDEC_NAL_NEW_PICTURE}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    TestDecoder dec(11, 9, 2);
    ASSERT_EQ(dec.feed(concat({sps, pps, idr})),
              (std::vector<int32_t>{AVCDEC_NAL_SPS, AVCDEC_NAL_PPS, AVCDEC_NAL_NEW_PICTURE}));
    for (size_t i = 0; i < scenario.steps.size(); ++i)
      EXPECT_EQ(dec.feed_one(scenario.steps[i].nal), scenario.steps[i].result) << "step " << i;
  }
}

TEST(ScalingList, ParsedValuesAndDefaultSignal) {
  BitWriter w;
  w.se(2);  // 8 + 2 = 10
  w.se(1);  // 11
  for (int i = 2; i < 15; ++i) w.se(0);
  w.se(-11);  // nextScale 0: the last value repeats
  w.se(-8);   // second list: first delta gives 0 -> default
  w.trailing();
  std::vector<uint8_t> bytes = w.bytes();
  AvcBitReader r{};
  r.buffer = bytes.data();
  r.capacity = uint32_t(bytes.size());
  avcdec_reader_load(&r, uint32_t(bytes.size() - 1) * 8, uint32_t(bytes.size()));
  uint8_t list[16];
  EXPECT_EQ(avcdec_parse_scaling_list(list, 16, &r), 0);
  EXPECT_EQ(list[0], 10);
  EXPECT_EQ(list[1], 11);  // zig-zag position 1 is raster 1
  EXPECT_EQ(list[4], 11);  // position 2 is raster 4
  EXPECT_EQ(list[15], 11);
  EXPECT_EQ(avcdec_parse_scaling_list(list, 16, &r), -1);
  EXPECT_EQ(r.failed, 0u);
}

class ScalingFallback : public ::testing::Test {
 protected:
  // Activates PPS 0 through an I slice and returns the lists in effect.
  const AvcScalingLists& activate() {
    EXPECT_EQ(dec_.feed_one(slice_nal(SliceFields{})), AVCDEC_NAL_NEW_PICTURE);
    return dec_.ctx->active_pps.scaling;
  }
  TestDecoder dec_;
};

bool all_equal(const uint8_t* list, int size, uint8_t value) {
  for (int i = 0; i < size; ++i) {
    if (list[i] != value) return false;
  }
  return true;
}

TEST_F(ScalingFallback, PpsWithoutMatrixInheritsTheSequenceLists) {
  SpsFields sps;
  sps.profile_idc = 100;
  sps.scaling_matrix = true;
  sps.scaling_lists[0] = 1;  // flat 16, present
  // list 1 absent: copies list 0 (flat); list 3 absent: default inter; 6 absent: default 8x8 intra
  ASSERT_EQ(dec_.feed_one(sps_nal(sps)), AVCDEC_NAL_SPS);
  ASSERT_EQ(dec_.feed_one(pps_nal({})), AVCDEC_NAL_PPS);
  const AvcScalingLists& lists = activate();
  EXPECT_TRUE(all_equal(lists.list4x4[0], 16, 16));
  EXPECT_TRUE(all_equal(lists.list4x4[1], 16, 16));
  EXPECT_EQ(std::memcmp(lists.list4x4[3], kAvcDefault4x4Inter, 16), 0);
  EXPECT_EQ(std::memcmp(lists.list4x4[5], kAvcDefault4x4Inter, 16), 0);
  EXPECT_EQ(std::memcmp(lists.list8x8[0], kAvcDefault8x8Intra, 64), 0);
}

TEST_F(ScalingFallback, PpsListsFallBackToTheirOwnAndToTheSequence) {
  SpsFields sps;
  sps.profile_idc = 100;
  sps.scaling_matrix = true;
  sps.scaling_lists[0] = 1;
  sps.scaling_lists[6] = 1;
  ASSERT_EQ(dec_.feed_one(sps_nal(sps)), AVCDEC_NAL_SPS);
  PpsFields pps;
  pps.extension = true;
  pps.transform_8x8 = 1;
  pps.scaling_matrix = true;
  pps.scaling_lists[3] = 0;  // default signalled
  // list 0 absent: rule B takes the SPS list 0 (flat); list 1 copies the PPS list 0;
  // list 4 copies list 3; list 6 absent: the SPS's flat 8x8; list 7: SPS list 7 (default)
  ASSERT_EQ(dec_.feed_one(pps_nal(pps)), AVCDEC_NAL_PPS);
  const AvcScalingLists& lists = activate();
  EXPECT_TRUE(all_equal(lists.list4x4[0], 16, 16));
  EXPECT_TRUE(all_equal(lists.list4x4[1], 16, 16));
  EXPECT_EQ(std::memcmp(lists.list4x4[3], kAvcDefault4x4Inter, 16), 0);
  EXPECT_EQ(std::memcmp(lists.list4x4[4], kAvcDefault4x4Inter, 16), 0);
  EXPECT_TRUE(all_equal(lists.list8x8[0], 64, 16));
  EXPECT_EQ(std::memcmp(lists.list8x8[1], kAvcDefault8x8Inter, 64), 0);

  // Without a sequence matrix, absent lists 0/3/6/7 take the defaults (rule A).
  SpsFields plain;
  plain.profile_idc = 100;
  ASSERT_EQ(dec_.feed_one(sps_nal(plain)), AVCDEC_NAL_SPS);
  const AvcScalingLists& after = activate();
  EXPECT_EQ(std::memcmp(after.list4x4[0], kAvcDefault4x4Intra, 16), 0);
  EXPECT_EQ(std::memcmp(after.list8x8[0], kAvcDefault8x8Intra, 64), 0);
}

// A new SPS with the same identifier takes effect for a PPS parsed before it.
TEST_F(ScalingFallback, NewSequenceListsReachAnEarlierPps) {
  SpsFields flat;
  flat.profile_idc = 100;
  ASSERT_EQ(dec_.feed_one(sps_nal(flat)), AVCDEC_NAL_SPS);
  ASSERT_EQ(dec_.feed_one(pps_nal({})), AVCDEC_NAL_PPS);
  EXPECT_TRUE(all_equal(activate().list4x4[0], 16, 16));
  SpsFields matrix = flat;
  matrix.scaling_matrix = true;  // every list absent: defaults
  ASSERT_EQ(dec_.feed_one(sps_nal(matrix)), AVCDEC_NAL_SPS);
  const AvcScalingLists& lists = activate();
  EXPECT_EQ(std::memcmp(lists.list4x4[0], kAvcDefault4x4Intra, 16), 0);
  EXPECT_EQ(std::memcmp(lists.list8x8[1], kAvcDefault8x8Inter, 64), 0);
  EXPECT_EQ(dec_.ctx->dequant.scale4x4[0][0][0], 6 * 10);
}

}  // namespace
}  // namespace avctest
