// Reference marking of built streams, seen through list 0: every
// memory-management operation, IDR long-term marking, operations on I
// pictures after a frame_num wrap, and fields.
#include <gtest/gtest.h>

#include "tests/avcdec/dpb/dpb_harness.h"

namespace marking_stream_test {
namespace {

using avcdpb::Harness;
using avcdpb::Pic;
using avcdpb::run;
using avcstream::mmco1;
using avcstream::mmco2;
using avcstream::mmco3;
using avcstream::mmco4;
using avcstream::mmco5;
using avcstream::mmco6;
using avcstream::PpsParams;
using avcstream::SpsParams;
using avcstream::StreamBuilder;
using avcstream::Structure;

// Short names for the three picture structures used in the case tables.
constexpr Structure kFrame = Structure::Frame;
constexpr Structure kTop = Structure::Top;
constexpr Structure kBottom = Structure::Bottom;

struct MarkingCase {
  const char* name;
  // These pictures are appended after the common prefix of IDR 0 and P frames 1 and 2.
  std::vector<Pic> pics;     // after IDR 0 and reference P frames 1, 2 (POC 2 * frame_num)
  // In each entry, S is followed by frame_num (or L by LongTermFrameIdx), then the structure
  // letter, then the POC, as the expected strings show. For example, "L0/F/2" is frame 1 marked
  // long-term 0.
  const char* last_list;     // list 0 of the last picture
};

TEST(Marking, MemoryManagementOperationsOnFrames) {
  SpsParams sps;
  sps.num_ref_frames = 4;
  const PpsParams pps{.num_ref_idx_l0_default_minus1 = 3};
  // The mmco1 and mmco3 arguments are difference_of_pic_nums_minus1. At frame_num 3, mmco1(1)
  // gives picNumX 3 - 2 = 1, which is frame 1, while mmco1(9) gives -7, which matches nothing.
  // When fewer than four references remain, the list repeats from index 0, as in "S3/F/6 S2/F/4
  // S0/F/0 S3/F/6".
  const MarkingCase cases[] = {
      {"1: frame 1 unused", {{'P', 3, 6, kFrame, {mmco1(1)}}, {'P', 4, 8}}, "S3/F/6 S2/F/4 S0/F/0 S3/F/6"},
      {"3: frame 1 to long-term 0", {{'P', 3, 6, kFrame, {mmco3(1, 0)}}, {'P', 4, 8}}, "S3/F/6 S2/F/4 S0/F/0 L0/F/2"},
      {"3 then 2: long-term picture 0 unused",
       {{'P', 3, 6, kFrame, {mmco3(1, 0)}}, {'P', 4, 8, kFrame, {mmco2(0)}}, {'P', 5, 10}},
       "S4/F/8 S3/F/6 S2/F/4 S0/F/0"},
      {"3 onto a used index replaces its holder",
       {{'P', 3, 6, kFrame, {mmco3(1, 0)}}, {'P', 4, 8, kFrame, {mmco3(1, 0)}}, {'P', 5, 10}},
       "S4/F/8 S3/F/6 S0/F/0 L0/F/4"},
      {"4: indices above the new maximum unused",
       {{'P', 3, 6, kFrame, {mmco3(2, 1), mmco3(1, 0)}}, {'P', 4, 8, kFrame, {mmco4(1)}}, {'P', 5, 10}},
       "S4/F/8 S3/F/6 S2/F/4 L0/F/2"},
      {"4 with max_long_term_frame_idx_plus1 0: all long-term unused",
       {{'P', 3, 6, kFrame, {mmco3(2, 1), mmco3(1, 0)}}, {'P', 4, 8, kFrame, {mmco4(0)}}, {'P', 5, 10}},
       "S4/F/8 S3/F/6 S2/F/4 S4/F/8"},
      {"5: all unused, frame_num and POC restart",
       {{'P', 3, 6, kFrame, {mmco5()}}, {'P', 1, 2}, {'P', 2, 4}}, "S1/F/2 S0/F/0 S1/F/2 S1/F/2"},
      {"6: the current picture becomes long-term 1", {{'P', 3, 6, kFrame, {mmco6(1)}}, {'P', 4, 8}},
       "S2/F/4 S1/F/2 S0/F/0 L1/F/6"},
      {"6 onto a used index", {{'P', 3, 6, kFrame, {mmco6(1)}}, {'P', 4, 8, kFrame, {mmco6(1)}}, {'P', 5, 10}},
       "S2/F/4 S1/F/2 S0/F/0 L1/F/8"},
      {"1 naming an absent picture changes nothing", {{'P', 3, 6, kFrame, {mmco1(9)}}, {'P', 4, 8}},
       "S3/F/6 S2/F/4 S1/F/2 S0/F/0"},
  };
  // Each case runs on a fresh decoder, so no marking carries over between cases.
  for (const MarkingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pic> pics = {{'I', 0, 0}, {'P', 1, 2}, {'P', 2, 4}};
    pics.insert(pics.end(), c.pics.begin(), c.pics.end());
    Harness h;
    const auto lists = run(h, StreamBuilder(sps, pps), pics);
    ASSERT_FALSE(lists.empty());
    // The last recorded list belongs to the last P slice of the case.
    EXPECT_EQ(lists.back(), c.last_list);
  }
}

TEST(Marking, IdrLongTermAndNoOutputOfPriorPictures) {
  SpsParams sps;
  sps.num_ref_frames = 2;
  const PpsParams pps{.num_ref_idx_l0_default_minus1 = 1};
  Pic idr{'I', 0, 0};
  idr.long_term_reference = true;
  Pic second_idr{'I', 0, 0};
  second_idr.no_output_of_prior_pics = true;
  Harness h;
  // The long-term IDR appears twice in the first P list because only one reference exists. The
  // second IDR clears every mark, including the long-term one, so the final list holds only the
  // new IDR.
  const auto lists = run(h, StreamBuilder(sps, pps), {idr, {'P', 1, 2}, {'P', 2, 4}, second_idr, {'P', 1, 2}});
  // The long-term IDR frame stays while short-term frames slide past it.
  EXPECT_EQ(lists, (std::vector<std::string>{"L0/F/0 L0/F/0", "S1/F/2 L0/F/0", "S0/F/0 S0/F/0"}));
}

TEST(Marking, OperationsOfIPicturesUsePicNumsOfThePictureItself) {
  // I pictures only up to the wrap, then an operation on an I picture: its
  // picture numbers must be derived for it (frame_num 1 after the wrap), not
  // left from the last P slice.
  SpsParams sps;
  // POC type 2 derives the POC from frame_num, which is why these pictures pass no POC lsb.
  sps.poc_type = 2;
  sps.num_ref_frames = 4;
  std::vector<Pic> pics{{'I', 0}};
  for (uint32_t i = 1; i < 16; ++i) pics.push_back({'i', i});
  pics.push_back({'i', 0});
  // An operation is present here, so the sliding window does not run, and frames 13, 15 and 0 stay
  // alongside the current frame 1.
  pics.push_back({'i', 1, 0, kFrame, {mmco1(2)}});  // PicNum 1 - 3 = -2: frame 14
  pics.push_back({'P', 2});
  Harness h;
  const auto lists = run(h, StreamBuilder(sps, PpsParams{.num_ref_idx_l0_default_minus1 = 3}), pics);
  // Only the final picture is a P slice, so exactly one list is recorded.
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], "S1/F/34 S0/F/32 S15/F/30 S13/F/26");
}

TEST(Marking, FieldOperations) {
  SpsParams sps;
  sps.frame_mbs_only = false;
  sps.num_ref_frames = 4;
  // Six active indices give room for every field of the three reference frames.
  const PpsParams pps{.num_ref_idx_l0_default_minus1 = 5};
  // The prefix is two complementary field pairs, frame 0 at POCs 0 and 1 and frame 1 at POCs 4 and
  // 5.
  const std::vector<Pic> pairs = {{'I', 0, 0, kTop}, {'P', 0, 1, kBottom}, {'P', 1, 4, kTop}, {'P', 1, 5, kBottom}};
  // In field lists, fields alternate parity starting with the current parity. In the mmco5 case,
  // the bottom field's only reference is its own first field, so that field fills all six entries.
  const MarkingCase cases[] = {
      // Top field of frame 2: CurrPicNum 5; bottom of frame 1 has PicNum 2.
      {"1: one field unused", {{'P', 2, 8, kTop, {mmco1(2)}}, {'P', 2, 9, kBottom}}, "S0/B/1 S2/T/8 S1/T/4 S0/T/0 S0/B/1 S0/B/1"},
      {"3: one field to long-term, then its partner (same index)",
       {{'P', 2, 8, kTop, {mmco3(4, 0), mmco3(3, 0)}}, {'P', 2, 9, kBottom}}, "S1/B/5 S2/T/8 S1/T/4 L0/B/1 L0/T/0 S1/B/5"},
      {"6 on both fields of a frame", {{'P', 2, 8, kTop, {mmco6(3)}}, {'P', 2, 9, kBottom, {mmco6(3)}}, {'P', 3, 12, kTop}},
       "S1/T/4 S1/B/5 S0/T/0 S0/B/1 L3/T/8 L3/B/9"},
      {"5 on a first field", {{'P', 2, 8, kTop, {mmco5()}}, {'P', 0, 9, kBottom}}, "S0/T/0 S0/T/0 S0/T/0 S0/T/0 S0/T/0 S0/T/0"},
  };
  // Each field case runs the same prefix on a fresh decoder and checks only the last P list.
  for (const MarkingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pic> pics = pairs;
    pics.insert(pics.end(), c.pics.begin(), c.pics.end());
    Harness h;
    const auto lists = run(h, StreamBuilder(sps, pps), pics);
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back(), c.last_list);
  }
}

}  // namespace
}  // namespace marking_stream_test
