// List 0 of built streams against expected tables: picture order count types,
// frame_num wraps and gaps, fields, padding, modification.
#include <gtest/gtest.h>

#include "tests/avcdec/dpb/dpb_harness.h"

namespace ref_list_stream_test {
namespace {

using avcdpb::Harness;
using avcdpb::Pic;
using avcdpb::run;
using avcstream::ListCommand;
using avcstream::PpsParams;
using avcstream::SpsParams;
using avcstream::StreamBuilder;
using avcstream::Structure;

constexpr Structure kTop = Structure::Top;
constexpr Structure kBottom = Structure::Bottom;

// Only the POC type and num_ref_frames differ from the default sequence parameters.
SpsParams sps_with(uint32_t poc_type, uint32_t num_ref_frames) {
  SpsParams s;
  s.poc_type = poc_type;
  s.num_ref_frames = num_ref_frames;
  return s;
}

// Reference frames numbered 0..n-1 by frame_num with POC lsb 2 * frame_num.
std::vector<Pic> reference_frames(uint32_t n) {
  std::vector<Pic> pics{{'I', 0, 0}};
  for (uint32_t i = 1; i < n; ++i) pics.push_back({'P', i, 2 * i});
  return pics;
}

// Each expected entry reads as S or L with the frame_num or long-term index, then F, T or B for
// frame or field parity, then the POC.
struct ListCase {
  const char* name;
  SpsParams sps;
  PpsParams pps;
  std::vector<Pic> pics;
  std::vector<std::string> expected;  // list 0 of every P slice
};

void check(const ListCase& c) {
  SCOPED_TRACE(c.name);
  Harness h;
  StreamBuilder b(c.sps, c.pps);
  EXPECT_EQ(run(h, b, c.pics), c.expected);
}

TEST(RefListFrames, OrderByPicNumAndPocTypes) {
  SpsParams type1 = sps_with(1, 4);
  type1.offset_for_ref_frame = {2};
  type1.offset_for_non_ref_pic = -1;
  // Lists are padded by repeating position 0: with only frame 1 and frame 0 stored, four entries
  // read S1 S0 S1 S1.
  std::vector<ListCase> cases = {
      {"type 0: frame_num 0..3, current 4", sps_with(0, 4), PpsParams{.num_ref_idx_l0_default_minus1 = 3},
       {{'I', 0, 0}, {'P', 1, 2}, {'P', 2, 4}, {'P', 3, 6}, {'P', 4, 8}},
       {"S0/F/0 S0/F/0 S0/F/0 S0/F/0", "S1/F/2 S0/F/0 S1/F/2 S1/F/2", "S2/F/4 S1/F/2 S0/F/0 S2/F/4",
        "S3/F/6 S2/F/4 S1/F/2 S0/F/0"}},
      {"type 1: non-reference pictures are not listed and take offset_for_non_ref_pic", type1, PpsParams{},
       {{'I', 0}, {'P', 1}, {'p', 2}, {'P', 2}, {'P', 3, 0, Structure::Frame, {}, {}, 2}},
       {"S0/F/0", "S1/F/2", "S1/F/2", "S2/F/4 S1/F/2 S0/F/0"}},
      {"type 2: twice FrameNumOffset + frame_num", sps_with(2, 4), PpsParams{},
       {{'I', 0}, {'P', 1}, {'p', 2}, {'P', 2}, {'P', 3, 0, Structure::Frame, {}, {}, 2}},
       {"S0/F/0", "S1/F/2", "S1/F/2", "S2/F/4 S1/F/2 S0/F/0"}},
      {"missing references repeat position 0", sps_with(0, 4), PpsParams{},
       {{'I', 0, 0}, {'P', 1, 2}, {'P', 2, 4, Structure::Frame, {}, {}, 3}},
       {"S0/F/0", "S1/F/2 S0/F/0 S1/F/2 S1/F/2"}},
      {"sliding window keeps num_ref_frames", sps_with(0, 2), PpsParams{.num_ref_idx_l0_default_minus1 = 3},
       reference_frames(5), {"S0/F/0 S0/F/0 S0/F/0 S0/F/0", "S1/F/2 S0/F/0 S1/F/2 S1/F/2",
                             "S2/F/4 S1/F/2 S2/F/4 S2/F/4", "S3/F/6 S2/F/4 S3/F/6 S3/F/6"}},
  };
  for (const ListCase& c : cases) check(c);
}

TEST(RefListFrames, FrameNumWrap) {
  // MaxFrameNum 16 and MaxPicOrderCntLsb 16: frame_num and POC lsb both wrap.
  SpsParams sps = sps_with(0, 3);
  // log2_max_poc_lsb_minus4 0 makes MaxPicOrderCntLsb 16; the expected POCs 30 and 32 show the
  // full count rebuilt across lsb wraps.
  sps.log2_max_poc_lsb_minus4 = 0;
  std::vector<Pic> pics{{'I', 0, 0}};
  for (uint32_t i = 1; i < 18; ++i) pics.push_back({'P', i % 16, (2 * i) % 16});
  Harness h;
  StreamBuilder b(sps, PpsParams{.num_ref_idx_l0_default_minus1 = 2});
  const auto lists = run(h, b, pics);
  ASSERT_EQ(lists.size(), 17u);
  EXPECT_EQ(lists[15], "S15/F/30 S14/F/28 S13/F/26");  // current frame_num 0
  // Frames with frame_num above the current one take frame_num - 16 as FrameNumWrap, so frame 15
  // sorts after frame 0.
  EXPECT_EQ(lists[16], "S0/F/32 S15/F/30 S14/F/28");   // current 1: PicNums 0, -1, -2
}

TEST(RefListFrames, PocType2AfterWrapWithNonReferencePicture) {
  // A non-reference picture right after the wrap must not make the next
  // reference picture count the wrap a second time.
  std::vector<Pic> pics{{'I', 0}};
  for (uint32_t i = 1; i < 16; ++i) pics.push_back({'P', i});
  pics.push_back({'p', 0});
  pics.push_back({'P', 0});
  pics.push_back({'P', 1});
  Harness h;
  StreamBuilder b(sps_with(2, 2), PpsParams{.num_ref_idx_l0_default_minus1 = 1});
  const auto lists = run(h, b, pics);
  ASSERT_EQ(lists.size(), 18u);
  // Type 2 gives 2 * (FrameNumOffset + frame_num), minus 1 for non-reference: 2 * (16 + 0) - 1 =
  // 31; the reference frame 0 after it gets 32.
  EXPECT_EQ(lists[15], "S15/F/30 S14/F/28");  // the non-reference picture, POC 31
  EXPECT_EQ(lists[17], "S0/F/32 S15/F/30");
}

TEST(RefListFrames, FrameNumGaps) {
  SpsParams gaps = sps_with(2, 4);
  gaps.gaps_allowed = true;
  const PpsParams four{.num_ref_idx_l0_default_minus1 = 3};
  std::vector<ListCase> cases = {
      {"gap 3 -> 7 fills 4, 5, 6", gaps, four, {{'I', 0}, {'P', 1}, {'P', 2}, {'P', 3}, {'P', 7}, {'P', 8}},
       {"S0/F/0 S0/F/0 S0/F/0 S0/F/0", "S1/F/2 S0/F/0 S1/F/2 S1/F/2", "S2/F/4 S1/F/2 S0/F/0 S2/F/4",
        "S6/F/12 S5/F/10 S4/F/8 S3/F/6", "S7/F/14 S6/F/12 S5/F/10 S4/F/8"}},
      // After a non-reference picture the gap is measured from the previous
      // reference picture: frame 1 is missing here.
      {"gap after a non-reference picture", gaps, four, {{'I', 0}, {'p', 1}, {'P', 2}, {'P', 3}},
       {"S0/F/0 S0/F/0 S0/F/0 S0/F/0", "S1/F/2 S0/F/0 S1/F/2 S1/F/2", "S2/F/4 S1/F/2 S0/F/0 S2/F/4"}},
      {"forward jump without gaps allowed is decoded as is", sps_with(2, 4), four,
       {{'I', 0}, {'P', 1}, {'P', 2}, {'P', 3}, {'P', 7}, {'P', 8}},
       {"S0/F/0 S0/F/0 S0/F/0 S0/F/0", "S1/F/2 S0/F/0 S1/F/2 S1/F/2", "S2/F/4 S1/F/2 S0/F/0 S2/F/4",
        "S3/F/6 S2/F/4 S1/F/2 S0/F/0", "S7/F/14 S3/F/6 S2/F/4 S1/F/2"}},
      // A backward jump refuses the picture and P slices until the next I picture.
      {"backward jump without gaps allowed", sps_with(2, 4), four,
       {{'I', 0}, {'P', 1}, {'P', 7}, {'P', 2}, {'P', 3}, {'i', 8}, {'P', 9}},
       {"S0/F/0 S0/F/0 S0/F/0 S0/F/0", "S1/F/2 S0/F/0 S1/F/2 S1/F/2", "S8/F/16 S7/F/14 S1/F/2 S0/F/0"}},
  };
  for (const ListCase& c : cases) check(c);
}

TEST(RefListFields, AlternateParitiesFromTheCurrentOne) {
  SpsParams fields = sps_with(0, 4);
  fields.frame_mbs_only = false;
  const PpsParams four{.num_ref_idx_l0_default_minus1 = 3};
  std::vector<ListCase> cases = {
      {"field pairs", fields, four,
       {{'I', 0, 0, kTop}, {'P', 0, 1, kBottom}, {'P', 1, 4, kTop}, {'P', 1, 5, kBottom}, {'P', 2, 8, kTop},
        {'P', 2, 9, kBottom}},
       {"S0/T/0 S0/T/0 S0/T/0 S0/T/0", "S0/T/0 S0/B/1 S0/T/0 S0/T/0", "S0/B/1 S1/T/4 S0/T/0 S0/B/1",
        "S1/T/4 S1/B/5 S0/T/0 S0/B/1", "S1/B/5 S2/T/8 S0/B/1 S1/T/4"}},
      // Frames coded as frames are referenced field by field.
      {"top field after two frames", fields, four, {{'I', 0, 0}, {'P', 1, 4}, {'P', 2, 8, kTop}},
       {"S0/F/0 S0/F/0 S0/F/0 S0/F/0", "S1/T/4 S1/B/4 S0/T/0 S0/B/0"}},
      {"a frame after field pairs takes the pairs as frames", fields, PpsParams{.num_ref_idx_l0_default_minus1 = 1},
       {{'I', 0, 0, kTop}, {'P', 0, 1, kBottom}, {'P', 1, 4, kTop}, {'P', 1, 5, kBottom}, {'P', 2, 8}},
       {"S0/T/0 S0/T/0", "S0/T/0 S0/B/1", "S0/B/1 S1/T/4", "S1/F/4 S0/F/0"}},
  };
  for (const ListCase& c : cases) check(c);
}

TEST(RefListModification, CommandsMoveAndRemoveCopies) {
  const SpsParams sps = sps_with(0, 4);
  const PpsParams four{.num_ref_idx_l0_default_minus1 = 3};
  auto frames_then = [](Pic last) {
    std::vector<Pic> pics = reference_frames(4);
    pics.push_back(last);
    return pics;
  };
  struct Case {
    const char* name;
    std::vector<ListCommand> commands;
    const char* expected;
  };
  const Case cases[] = {
      {"none", {}, "S3/F/6 S2/F/4 S1/F/2 S0/F/0"},
      {"frame 1 first (difference 3)", {{0, 2}}, "S1/F/2 S3/F/6 S2/F/4 S0/F/0"},
      {"frames 0 then 2 (subtract 4, add 2)", {{0, 3}, {1, 1}}, "S0/F/0 S2/F/4 S3/F/6 S1/F/2"},
      {"subtract past 0 wraps to frame 15 (absent): skipped", {{0, 4}}, "S3/F/6 S2/F/4 S1/F/2 S0/F/0"},
      {"long-term number absent: skipped", {{2, 0}}, "S3/F/6 S2/F/4 S1/F/2 S0/F/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    StreamBuilder b(sps, four);
    // Four reference frames, then frame_num 4 with the case's commands; short-term PicNums are 3,
    // 2, 1, 0.
    const auto lists = run(h, b, frames_then({'P', 4, 8, Structure::Frame, {}, c.commands}));
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists.back(), c.expected);
  }
}

TEST(RefListModification, FieldsAndLongTerm) {
  SpsParams fields = sps_with(0, 4);
  fields.frame_mbs_only = false;
  // Bottom field of frame 1: CurrPicNum 3; the top field of frame 0 has PicNum
  // 0 (difference 3).
  std::vector<Pic> pics = {{'I', 0, 0, kTop}, {'P', 0, 1, kBottom}, {'P', 1, 4, kTop},
                           {'P', 1, 5, kBottom, {}, {{0, 2}}}};
  Harness h;
  StreamBuilder b(fields, PpsParams{.num_ref_idx_l0_default_minus1 = 2});
  const auto lists = run(h, b, pics);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[2], "S0/T/0 S0/B/1 S1/T/4");

  SpsParams frames = sps_with(0, 4);
  std::vector<Pic> long_term = reference_frames(3);
  // At frame 3, CurrPicNum 3 minus 2 selects frame 1 for long-term index 2.
  long_term.push_back({'P', 3, 6, Structure::Frame, {avcstream::mmco3(1, 2)}});  // frame 1 -> long-term 2
  // Kind 2 places long-term PicNum 2 first; the short-term frames 3, 2, 0 follow.
  long_term.push_back({'P', 4, 8, Structure::Frame, {}, {{2, 2}}});
  Harness h2;
  StreamBuilder b2(frames, PpsParams{.num_ref_idx_l0_default_minus1 = 3});
  const auto lists2 = run(h2, b2, long_term);
  ASSERT_EQ(lists2.size(), 4u);
  EXPECT_EQ(lists2[3], "L2/F/2 S3/F/6 S2/F/4 S0/F/0");
}

}  // namespace
}  // namespace ref_list_stream_test
