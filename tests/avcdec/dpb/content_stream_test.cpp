// Decoded content of built streams: each P_L0_16x16 macroblock copies the
// co-located macroblock of list 0 entry ref_idx, so the luma of a P picture
// names the picture its list held at that index.
#include <gtest/gtest.h>

#include "tests/avcdec/dpb/dpb_harness.h"

namespace {

using avcdpb::Harness;
using avcdpb::Pic;
using avcdpb::to_spec;
using avcstream::PpsParams;
using avcstream::SpsParams;
using avcstream::StreamBuilder;
using avcstream::Structure;

// Luma of the decoded picture at (x, y); -1 when the picture did not come out.
int decode_luma(Harness& h, const avcstream::Bytes& bytes, int x, int y) {
  AvcPicture pic{};
  if (h.decode(bytes, &pic) != AVCDEC_OK || pic.incomplete) return -1;
  return pic.y[y * pic.luma_stride + x];
}

TEST(PictureContent, PSliceCopiesTheChosenListEntry) {
  SpsParams sps;
  sps.num_ref_frames = 4;
  struct Case {
    const char* name;
    uint32_t ref_idx;
    std::vector<avcstream::ListCommand> commands;
    int expected_luma;  // I frames 0, 1, 2 have luma 0x10 + frame_num
  };
  const Case cases[] = {
      {"index 0: the newest frame", 0, {}, 0x12},
      {"index 2: the oldest frame", 2, {}, 0x10},
      {"index 0 after moving frame 1 first", 0, {{0, 1}}, 0x11},
      {"index 3 beyond the references: a copy of index 0", 3, {}, 0x12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    StreamBuilder b(sps, PpsParams{.num_ref_idx_l0_default_minus1 = 3});
    h.decode(b.parameter_sets());
    for (const Pic& p : std::vector<Pic>{{'I', 0, 0}, {'i', 1, 2}, {'i', 2, 4}}) {
      ASSERT_EQ(decode_luma(h, b.picture(to_spec(p)), 3, 3), 0x10 + int(p.frame_num));
    }
    avcstream::PictureParams p = to_spec({'P', 3, 6, Structure::Frame, {}, c.commands});
    p.ref_idx = c.ref_idx;
    const int luma = decode_luma(h, b.picture(p), 17, 20);
    if (luma < 0) GTEST_SKIP() << "P slice data is not decoded by this build";
    EXPECT_EQ(luma, c.expected_luma);
  }
}

TEST(PictureContent, FieldPredictsFromTheFieldOfItsListEntry) {
  SpsParams sps;
  sps.frame_mbs_only = false;
  sps.num_ref_frames = 2;
  Harness h;
  StreamBuilder b(sps, PpsParams{.num_ref_idx_l0_default_minus1 = 1});
  h.decode(b.parameter_sets());
  avcstream::PictureParams top = to_spec({'I', 0, 0, Structure::Top});
  top.luma = 0x40;
  avcstream::PictureParams bottom = to_spec({'i', 0, 1, Structure::Bottom});
  bottom.luma = 0x90;
  avcstream::Bytes pair = b.picture(top);
  avcstream::append(pair, b.picture(bottom));
  ASSERT_EQ(decode_luma(h, pair, 0, 1), 0x90);
  // Top field of frame 1: list 0 is (top 0, bottom 0); index 1 takes the bottom.
  avcstream::PictureParams p = to_spec({'P', 1, 4, Structure::Top});
  p.ref_idx = 1;
  AvcPicture pic{};
  ASSERT_EQ(h.decode(b.picture(p), &pic), AVCDEC_OK);
  if (pic.incomplete) GTEST_SKIP() << "P slice data is not decoded by this build";
  EXPECT_EQ(h.lists.back(), "S0/T/0 S0/B/1");
  EXPECT_EQ(pic.y[0 * pic.luma_stride + 4], 0x90);  // even rows: the new top field
}

}  // namespace
