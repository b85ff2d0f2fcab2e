// Picture buffer on hand-made states (picture numbers, sliding window) and on
// built streams (store reuse, IDR without output, field pairs as frames).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/avcdec/dpb/dpb_harness.h"
#include "avcdec/syntax/picture_buffer.h"

namespace {

using avcdpb::Harness;
using avcdpb::Pic;
using avcstream::PictureParams;
using avcstream::PpsParams;
using avcstream::SpsParams;
using avcstream::StreamBuilder;
using avcstream::Structure;

struct EntryParams {
  uint32_t frame_num;
  uint32_t reference;  // field bits
  uint32_t long_term;  // field bits
  uint32_t long_term_frame_idx;
  int32_t poc;
};

// A decoder with an active SPS (MaxFrameNum 16, num_ref_frames as given) whose
// buffer is replaced by `entries` (stores 1, 2, ...).
class HandMadeBuffer : public ::testing::Test {
 protected:
  void build(uint32_t num_ref_frames, const std::vector<EntryParams>& entries) {
    SpsParams sps;
    sps.num_ref_frames = num_ref_frames;
    StreamBuilder b(sps, PpsParams{});
    avcstream::Bytes stream = b.parameter_sets();
    avcstream::append(stream, b.picture(avcstream::idr_picture(0x40)));
    ASSERT_EQ(h.decode(stream), AVCDEC_OK);
    AvcPictureBuffer* buffer = h.ctx->picture_buffer;
    buffer->count = 0;
    uint32_t store = 1;
    for (const EntryParams& e : entries) {
      AvcDpbEntry& entry = buffer->entries[buffer->count++];
      entry = AvcDpbEntry{};
      entry.frame = &buffer->views[store++][0];
      entry.used = kAvcBothBits;
      entry.reference = e.reference;
      entry.long_term = e.long_term;
      entry.long_term_frame_idx = e.long_term_frame_idx;
      entry.frame_num = e.frame_num;
      entry.poc = e.poc;
      entry.output_done = 1;
      entry.frame->poc = entry.frame->top->poc = entry.frame->bottom->poc = e.poc;
      entry.frame->held = 1;
    }
  }
  void set_current(uint32_t frame_num, uint32_t structure, uint32_t active_minus1) {
    h.ctx->slice.frame_num = frame_num;
    h.ctx->slice.structure = structure;
    h.ctx->slice.field_pic_flag = structure != kAvcStructFrame;
    h.ctx->slice.slice_type = AVCDEC_SLICE_P;
    h.ctx->slice.num_ref_idx_l0_active_minus1 = active_minus1;
    h.ctx->slice.ref_pic_list_modification_flag[0] = 0;
  }
  std::string list() {
    char text[512];
    avcdec_describe_ref_list0(h.ctx, text, sizeof(text));
    return text;
  }
  Harness h;
};

TEST_F(HandMadeBuffer, PicNumsAfterFrameNumWrap) {
  build(4, {{14, 3, 0, 0, 28}, {15, 3, 0, 0, 30}, {0, 3, 0, 0, 32}});
  struct Case {
    uint32_t structure;
    const char* expected;
    int32_t pic_nums[3];  // of the frame view (frames) or the top view (fields)
  };
  const Case cases[] = {
      {kAvcStructFrame, "S0/F/32 S15/F/30 S14/F/28", {-2, -1, 0}},
      {kAvcStructTop, "S0/T/32 S0/B/32 S15/T/30 S15/B/30 S14/T/28 S14/B/28", {-3, -1, 1}},
      {kAvcStructBottom, "S0/B/32 S0/T/32 S15/B/30 S15/T/30 S14/B/28 S14/T/28", {-4, -2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    set_current(1, c.structure, 5);
    ASSERT_EQ(avcdec_build_ref_lists(h.ctx), 0);
    EXPECT_EQ(list().substr(0, std::string(c.expected).size()), c.expected);
    AvcPictureBuffer* buffer = h.ctx->picture_buffer;
    for (int i = 0; i < 3; ++i) {
      const AvcPictureRecord* frame = buffer->entries[i].frame;
      EXPECT_EQ(c.structure == kAvcStructFrame ? frame->pic_num : frame->top->pic_num, c.pic_nums[i]);
    }
  }
}

TEST_F(HandMadeBuffer, LongTermFramesFollowShortTermByIndex) {
  build(4, {{3, 3, 3, 2, 6}, {5, 3, 0, 0, 10}, {1, 3, 3, 0, 2}, {4, 3, 0, 0, 8}});
  set_current(6, kAvcStructFrame, 3);
  ASSERT_EQ(avcdec_build_ref_lists(h.ctx), 0);
  EXPECT_EQ(list(), "S5/F/10 S4/F/8 L0/F/2 L2/F/6");
}

TEST_F(HandMadeBuffer, SlidingWindowStopsWhenOnlyMixedEntriesRemain) {
  // Each entry holds a long-term top field and a short-term bottom field: it
  // counts as short-term but can never be chosen, so the window must stop.
  build(3, {{1, 3, 1, 0, 2}, {2, 3, 1, 1, 4}});
  avcdec_sliding_window(h.ctx);
  const AvcPictureBuffer* buffer = h.ctx->picture_buffer;
  EXPECT_EQ(buffer->entries[0].reference, 3u);
  EXPECT_EQ(buffer->entries[1].reference, 3u);
}

TEST_F(HandMadeBuffer, SlidingWindowTrimsExcessShortTermFrames) {
  build(2, {{1, 3, 0, 0, 2}, {2, 3, 0, 0, 4}, {3, 3, 0, 0, 6}, {4, 3, 3, 0, 8}});
  avcdec_sliding_window(h.ctx);
  const AvcPictureBuffer* buffer = h.ctx->picture_buffer;
  // One long-term frame leaves room for one short-term: all three are unmarked
  // so the current picture fits.
  EXPECT_EQ(avcdec_count_short_term(h.ctx), 0u);
  EXPECT_EQ(avcdec_count_long_term(h.ctx), 1u);
  EXPECT_EQ(buffer->entries[3].reference, 3u);
}

TEST_F(HandMadeBuffer, EmptyListFailsAPSlice) {
  build(4, {});
  set_current(1, kAvcStructFrame, 0);
  EXPECT_NE(avcdec_build_ref_lists(h.ctx), 0);
  EXPECT_EQ(h.ctx->ref_list0_length, 0u);
}

// --- built streams

SpsParams frame_sps(uint32_t num_ref_frames) {
  SpsParams sps;
  sps.num_ref_frames = num_ref_frames;
  sps.log2_max_poc_lsb_minus4 = 4;
  return sps;
}

TEST(FrameStores, ReusedForLongStreams) {
  struct Case {
    const char* name;
    uint32_t flags;
    int nal_ref_idc;
    int idr_every;  // 0: never
    bool no_output;
  };
  const Case cases[] = {
      {"reference frames, decoding order", 0, 1, 0, false},
      {"non-reference frames, decoding order", 0, 0, 0, false},
      {"reference frames, POC order", AVCDEC_FLAG_POC_ORDER, 1, 0, false},
      {"IDR without output of prior pictures, POC order", AVCDEC_FLAG_POC_ORDER, 1, 3, true},
      {"IDR without output of prior pictures, decoding order", 0, 1, 3, true},
      {"IDR with output, POC order", AVCDEC_FLAG_POC_ORDER, 0, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.flags, 2);
    StreamBuilder b(frame_sps(2), PpsParams{});
    ASSERT_EQ(h.decode(b.parameter_sets()), AVCDEC_NO_PICTURE);
    uint32_t frame_num = 0;
    for (int i = 0; i < 80; ++i) {
      PictureParams p;
      p.idr = i == 0 || (c.idr_every && i % c.idr_every == 0);
      if (p.idr) frame_num = 0;
      p.kind = p.idr ? avcstream::SliceKind::I : avcstream::SliceKind::P;
      p.nal_ref_idc = p.idr ? 1 : c.nal_ref_idc;
      p.frame_num = frame_num % 16;
      p.idr_pic_id = uint32_t(i % 2);
      p.no_output_of_prior_pics = c.no_output;
      p.poc_lsb = uint32_t(2 * (i % 128));
      if (p.idr) p.poc_lsb = 0;
      if (p.nal_ref_idc) ++frame_num;
      AvcPicture pic{};
      ASSERT_EQ(h.decode(b.picture(p), &pic), AVCDEC_OK) << "picture " << i;
      EXPECT_LT(uint32_t(pic.store_index), h.ctx->frame_store_count);
    }
  }
}

TEST(FrameStores, NonReferencePictureBelowWaitingOnesIsOutputDirectly) {
  // POC order with a buffer of 2R = 4 frames: once it is full, a non-reference
  // picture with a POC below every waiting picture goes straight to output.
  Harness h(AVCDEC_FLAG_POC_ORDER, 2);
  StreamBuilder b(frame_sps(2), PpsParams{});
  h.decode(b.parameter_sets());
  ASSERT_EQ(h.decode(b.picture(avcstream::idr_picture(0x20))), AVCDEC_OK);
  ASSERT_EQ(h.ctx->dpb_size, 4u);
  AvcPicture pic{};
  int32_t first_waiting_store = -1;
  for (uint32_t frame_num = 1; frame_num <= 4; ++frame_num) {
    PictureParams ref;
    ref.kind = avcstream::SliceKind::P;
    ref.frame_num = frame_num;
    ref.poc_lsb = 4 + 4 * frame_num;  // 8, 12, 16, 20
    ASSERT_EQ(h.decode(b.picture(ref), &pic), AVCDEC_OK);
    if (frame_num == 1) first_waiting_store = pic.store_index;
  }
  PictureParams non_ref;
  non_ref.kind = avcstream::SliceKind::P;
  non_ref.nal_ref_idc = 0;
  non_ref.frame_num = 5;
  non_ref.poc_lsb = 4;
  ASSERT_EQ(h.decode(b.picture(non_ref), &pic), AVCDEC_OK);
  const int32_t non_ref_store = pic.store_index;
  PictureParams next;
  next.kind = avcstream::SliceKind::P;
  next.frame_num = 5;
  next.poc_lsb = 24;
  ASSERT_EQ(h.decode(b.picture(next)), AVCDEC_OK);
  h.decode(b.parameter_sets());  // two more NAL units: the output ring releases what waits
  const AvcPictureBuffer* buffer = h.ctx->picture_buffer;
  EXPECT_EQ(buffer->last_output_poc, 0);  // only the IDR frame was bumped
  EXPECT_EQ(buffer->views[first_waiting_store][0].held, 1u);
  EXPECT_EQ(buffer->views[non_ref_store][0].held, 0u);
  EXPECT_EQ(buffer->views[non_ref_store][0].store_state, uint32_t(kAvcStoreFree));
}

SpsParams field_sps() {
  SpsParams sps;
  sps.frame_mbs_only = false;
  sps.num_ref_frames = 2;
  return sps;
}

PictureParams field(Structure structure, char kind, uint32_t frame_num, uint32_t poc_lsb, uint8_t luma) {
  PictureParams p;
  p.structure = structure;
  p.kind = (kind == 'P' || kind == 'p') ? avcstream::SliceKind::P : avcstream::SliceKind::I;
  p.idr = kind == 'I';
  p.nal_ref_idc = kind == 'p' ? 0 : 1;
  p.frame_num = frame_num;
  p.poc_lsb = poc_lsb;
  p.luma = luma;
  return p;
}

TEST(FieldPairs, ComeOutAsOneFrameWithFrameHeightAndStride) {
  Harness h;
  StreamBuilder b(field_sps(), PpsParams{});
  avcstream::Bytes access_unit = b.parameter_sets();
  avcstream::append(access_unit, b.picture(field(Structure::Top, 'I', 0, 2, 0x40)));
  avcstream::append(access_unit, b.picture(field(Structure::Bottom, 'i', 0, 1, 0x90)));
  AvcPicture pic{};
  ASSERT_EQ(h.decode(access_unit, &pic), AVCDEC_OK);
  EXPECT_EQ(pic.width, 32);
  EXPECT_EQ(pic.height, 64);  // two fields of 32 rows
  EXPECT_EQ(pic.luma_stride, 32);
  EXPECT_EQ(pic.chroma_stride, 16);
  EXPECT_EQ(pic.pic_order_cnt, 1);  // the smaller field POC
  EXPECT_EQ(pic.idr, 1);
  EXPECT_EQ(pic.user1, 7);
  ASSERT_NE(pic.stats, nullptr);
  EXPECT_EQ(pic.stats->coded_bytes, uint32_t(access_unit.size() - b.parameter_sets().size()));

  // A frame of the same stream comes out the same way.
  PictureParams frame = field(Structure::Frame, 'P', 1, 8, 0);
  ASSERT_EQ(h.decode(b.picture(frame), &pic), AVCDEC_OK);
  EXPECT_EQ(pic.height, 64);
  EXPECT_EQ(pic.luma_stride, 32);
  EXPECT_EQ(pic.pic_order_cnt, 8);
}

TEST(FieldPairs, FieldsInterleaveOverTheFrameRows) {
  Harness h;
  StreamBuilder b(field_sps(), PpsParams{});
  avcstream::Bytes access_unit = b.parameter_sets();
  avcstream::append(access_unit, b.picture(field(Structure::Top, 'I', 0, 0, 0x40)));
  avcstream::append(access_unit, b.picture(field(Structure::Bottom, 'i', 0, 1, 0x90)));
  AvcPicture pic{};
  ASSERT_EQ(h.decode(access_unit, &pic), AVCDEC_OK);
  if (pic.incomplete) GTEST_SKIP() << "slice data is not decoded by this build";
  for (int y = 0; y < pic.height; ++y) {
    EXPECT_EQ(pic.y[y * pic.luma_stride + 5], y % 2 ? 0x90 : 0x40) << "row " << y;
  }
}

TEST(FieldPairs, NonReferenceFieldsShareOneStoreAndAnUnpairedFieldIsOutputAlone) {
  Harness h;
  StreamBuilder b(field_sps(), PpsParams{});
  h.decode(b.parameter_sets());
  AvcPicture pic{};
  ASSERT_EQ(h.decode(b.picture(field(Structure::Top, 'I', 0, 0, 0x40)), &pic), AVCDEC_OK);
  ASSERT_EQ(h.decode(b.picture(field(Structure::Bottom, 'P', 0, 1, 0x40)), &pic), AVCDEC_OK);
  const int32_t idr_store = pic.store_index;
  AvcPicture top{};
  AvcPicture bottom{};
  ASSERT_EQ(h.decode(b.picture(field(Structure::Top, 'p', 1, 4, 0)), &top), AVCDEC_OK);
  ASSERT_EQ(h.decode(b.picture(field(Structure::Bottom, 'p', 1, 5, 0)), &bottom), AVCDEC_OK);
  EXPECT_EQ(top.store_index, bottom.store_index);
  EXPECT_NE(top.store_index, idr_store);
  // A top field followed by a frame: the frame takes a new store.
  AvcPicture lone{};
  ASSERT_EQ(h.decode(b.picture(field(Structure::Top, 'P', 1, 8, 0)), &lone), AVCDEC_OK);
  AvcPicture frame{};
  ASSERT_EQ(h.decode(b.picture(field(Structure::Frame, 'P', 2, 12, 0)), &frame), AVCDEC_OK);
  EXPECT_NE(frame.store_index, lone.store_index);
  // The non-reference pair was output once, as a frame, and left the buffer:
  // the frame reuses its store (the first free one).
  EXPECT_EQ(frame.store_index, top.store_index);
  EXPECT_EQ(h.lists.back(), "S0/F/0");  // the lone field is no frame
}

}  // namespace

namespace {

// Stand-in line filter: output row 2k copies the top line, row 2k + 1 is
// marked, so the test sees which line pairs the driver filtered.
void marking_line_filter(uint8_t*, const uint8_t*, const uint8_t* current, uint8_t* output, int stride) {
  std::memcpy(output, current, size_t(stride));
  std::memset(output + stride, 0xEE, size_t(stride));
}

TEST(FieldPairFrameOutput, FieldPairIsFilteredFrameIsCopiedAndAgesCounters) {
  Harness h(AVCDEC_FLAG_FIELD_PAIR_FRAME);
  h.ctx->dsp.field_line_filter = marking_line_filter;
  StreamBuilder b(field_sps(), PpsParams{});
  avcstream::Bytes access_unit = b.parameter_sets();
  PictureParams top = field(Structure::Top, 'I', 0, 0, 0x40);
  top.cb = 0x50;
  PictureParams bottom = field(Structure::Bottom, 'i', 0, 1, 0x90);
  bottom.cb = 0x60;
  avcstream::append(access_unit, b.picture(top));
  avcstream::append(access_unit, b.picture(bottom));
  AvcPicture pic{};
  ASSERT_EQ(h.decode(access_unit, &pic), AVCDEC_OK);
  if (pic.incomplete) GTEST_SKIP() << "slice data is not decoded by this build";
  ASSERT_EQ(pic.y, h.ctx->output_y);
  EXPECT_EQ(pic.height, 64);
  const int last = pic.height - 1;
  for (int y = 0; y <= last; ++y) {
    const int expected = (y <= 1 || y >= last - 1 || y % 2 == 0) ? 0x40 : 0xEE;
    EXPECT_EQ(pic.y[y * pic.luma_stride + 3], expected) << "row " << y;
  }
  for (int y = 0; y < pic.height / 2; ++y) EXPECT_EQ(pic.cb[y * pic.chroma_stride + 1], 0x50) << "chroma row " << y;

  // A frame picture of the same stream passes unchanged and ages the counters.
  PictureParams frame = field(Structure::Frame, 'i', 1, 4, 0x33);
  ASSERT_EQ(h.decode(b.picture(frame), &pic), AVCDEC_OK);
  ASSERT_EQ(pic.y, h.ctx->output_y);
  EXPECT_EQ(pic.y[10 * pic.luma_stride + 7], 0x33);
  const uint8_t* counters = h.ctx->history + size_t(h.ctx->max_width_mbs) * h.ctx->max_height_mbs * 256;
  EXPECT_EQ(counters[1 * pic.luma_stride + 4], 1);  // line pair 1
  EXPECT_EQ(counters[0 * pic.luma_stride + 4], 0);  // line pair 0 is never filtered
}

}  // namespace
