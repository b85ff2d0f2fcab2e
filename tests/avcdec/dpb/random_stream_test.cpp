// Seeded random streams of well-formed syntax but arbitrary reference
// structure (frame_num jumps, fields, non-reference pictures, every operation
// and modification command with random arguments): the picture buffer must
// never crash, hang or run out of frame stores for good.
#include <gtest/gtest.h>

#include <random>

#include "tests/avcdec/dpb/dpb_harness.h"
#include "avcdec/syntax/picture_buffer.h"

namespace {

using avcdpb::Harness;
using avcstream::PictureParams;
using avcstream::PpsParams;
using avcstream::SpsParams;
using avcstream::StreamBuilder;
using avcstream::Structure;

// Builds one random picture; frame_num is carried between calls through the pointer, so each
// picture's frame_num follows from the previous one.
PictureParams random_picture(std::mt19937& rng, bool fields, uint32_t* frame_num) {
  auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
  PictureParams p;
  p.idr = pick(12) == 0;
  p.kind = p.idr || pick(4) == 0 ? avcstream::SliceKind::I : avcstream::SliceKind::P;
  // IDR pictures are always reference pictures; any other picture is one in three of four times
  // (pick(4) is nonzero).
  p.nal_ref_idc = p.idr || pick(4) ? 1 : 0;
  *frame_num = p.idr ? 0 : (*frame_num + (pick(6) == 0 ? pick(16) : 1)) % 16;
  // frame_num resets to 0 on IDR, otherwise usually advances by 1, but one time in six it jumps by
  // 0 to 15, all modulo 16, so repeats, backward jumps and gaps all occur.
  p.frame_num = *frame_num;
  p.structure = fields ? Structure(pick(3)) : Structure::Frame;
  p.poc_lsb = pick(64);
  p.idr_pic_id = pick(2);
  p.no_output_of_prior_pics = pick(2);
  p.long_term_reference = pick(3) == 0;
  // Ranges from -1 to 4; ref_idx is chosen within the active count only when it is above 0.
  p.num_ref_idx_l0_active_minus1 = int(pick(6)) - 1;
  p.ref_idx = p.num_ref_idx_l0_active_minus1 > 0 ? pick(uint32_t(p.num_ref_idx_l0_active_minus1) + 1) : 0;
  // Zero to two list modification commands with a random kind 0 to 2 and an argument below 40,
  // which often names no stored picture.
  for (uint32_t i = pick(3); i > 0; --i) p.list0_commands.push_back({pick(3), pick(40)});
  // One non-IDR picture in three carries one to four memory management operations, each kind 1 to
  // 6, with random arguments that may name absent pictures.
  if (!p.idr && pick(3) == 0) {
    for (uint32_t i = 1 + pick(4); i > 0; --i) {
      avcstream::Mmco m;
      m.operation = 1 + pick(6);
      m.difference_of_pic_nums_minus1 = pick(40);
      m.long_term_pic_num = pick(40);
      m.long_term_frame_idx = pick(6);
      m.max_long_term_frame_idx_plus1 = pick(7);
      p.mmco.push_back(m);
    }
  }
  p.luma = uint8_t(1 + pick(250));
  return p;
}

TEST(RandomStreams, NeverCrashOrRunOutOfStores) {
  // The 24 seeds cycle POC types 0 to 2, gaps on and off, frame-only sequences (seed % 4 below 2),
  // num_ref_frames 1 to 4, and the POC order flag on every fifth seed.
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    SpsParams sps;
    sps.poc_type = seed % 3;
    sps.offset_for_ref_frame = {2, 3};
    sps.offset_for_non_ref_pic = -1;
    sps.gaps_allowed = seed % 2;
    sps.frame_mbs_only = seed % 4 < 2;
    sps.num_ref_frames = 1 + seed % 4;
    Harness h(seed % 5 == 0 ? uint32_t(AVCDEC_FLAG_POC_ORDER) : 0u, 4);
    StreamBuilder b(sps, PpsParams{.num_ref_idx_l0_default_minus1 = seed % 3});
    h.decode(b.parameter_sets());
    uint32_t frame_num = 0;
    // An IDR picture opens the stream so the random pictures have a reference to start from.
    PictureParams first = avcstream::idr_picture(0x20);
    h.decode(b.picture(first));
    // Field structures are drawn only when the sequence allows field coding.
    for (int i = 0; i < 150; ++i) h.decode(b.picture(random_picture(rng, !sps.frame_mbs_only, &frame_num)));
    // Whatever happened, an IDR picture still finds a store.
    AvcPicture pic{};
    PictureParams idr = avcstream::idr_picture(0x30);
    idr.idr_pic_id = 1;
    EXPECT_EQ(h.decode(b.picture(idr), &pic), AVCDEC_OK);
    EXPECT_LE(h.ctx->picture_buffer->count, kAvcDpbEntries);
  }
}

}  // namespace
