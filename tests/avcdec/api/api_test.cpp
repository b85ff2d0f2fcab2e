// The decoder interface: creation and its clamping, argument checks of the
// decode call, the output ring and aligned allocation.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/avcdec/nal/nal_builder.h"
#include "tests/avcdec/api/c_caller.h"
#include "avcdec/syntax/output_ring.h"
#include "avcdec/syntax/result_codes.h"

namespace avctest {
namespace {

// Zero, too small and too large sizes fall back to 120 x 68 for both dimensions: 0 x 0, 400 x 300
// and 1 x 5 do, while 2 x 6 and 352 x 256 stand. Zero reference frames become 4 and 17 are cut to
// 16.
TEST(Create, ClampsTheConfiguration) {
  struct Case {
    uint32_t width, height, refs;
    uint32_t want_width, want_height, want_refs;
  };
  const Case cases[] = {
      {0, 0, 0, 120, 68, 4},   {400, 300, 17, 120, 68, 16}, {2, 6, 1, 2, 6, 1},
      {352, 256, 1, 352, 256, 1}, {1, 5, 2, 120, 68, 2},
  };
  for (const Case& c : cases) {
    AvcConfig cfg{};
    cfg.max_width_mbs = c.width;
    cfg.max_height_mbs = c.height;
    cfg.ref_frames = c.refs;
    AvcContext* ctx = avcdec_create(&cfg);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->max_width_mbs, c.want_width);
    EXPECT_EQ(ctx->max_height_mbs, c.want_height);
    EXPECT_EQ(ctx->ref_frames, c.want_refs);
    // Each derived value follows the clamped numbers. For the default 120 x 68 with 1 reference
    // there are 2 * 1 + 4 = 6 stores, a luma stride of 1920 and a reader capacity of 8160 * 384 +
    // 4096 = 3137536 bytes. Here 384 is 256 luma plus 2 * 64 chroma bytes per macroblock.
    EXPECT_EQ(ctx->frame_store_count, 2 * c.want_refs + 4);
    EXPECT_EQ(ctx->luma_stride, c.want_width * 16);
    EXPECT_EQ(ctx->reader.capacity, c.want_width * c.want_height * 384 + 4096);
    avcdec_destroy(ctx);
  }
}

TEST(Create, FrameStoresAreAlignedGreyAndContiguous) {
  AvcConfig cfg{};
  cfg.max_width_mbs = 4;
  cfg.max_height_mbs = 6;
  cfg.ref_frames = 2;
  AvcContext* ctx = avcdec_create(&cfg);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx) % 16, 0u);
  // 4 x 6 macroblocks make 9216 bytes per store: Cb starts 6144 bytes after Y, and Cr starts 1536
  // bytes after Cb.
  const size_t frame = 4 * 6 * 384;
  for (uint32_t i = 0; i < ctx->frame_store_count; ++i) {
    EXPECT_EQ(ctx->store_y[i], ctx->frame_store_block + frame * i);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->store_y[i]) % 16, 0u);
    EXPECT_EQ(ctx->store_cb[i], ctx->store_y[i] + 4 * 6 * 256);
    EXPECT_EQ(ctx->store_cr[i], ctx->store_cb[i] + 4 * 6 * 64);
    // Luma starts at 0 and chroma at 0x80. Cr's last byte is checked so that the grey fill covers
    // the whole store.
    EXPECT_EQ(ctx->store_y[i][0], 0);
    EXPECT_EQ(ctx->store_cb[i][0], 0x80);
    EXPECT_EQ(ctx->store_cr[i][4 * 6 * 64 - 1], 0x80);
  }
  // Only the first 4 rows and 4 columns of the neighbour rows are checked; -1 in a reference index
  // marks no reference.
  for (int row = 0; row < 4; ++row) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(ctx->mb_context_rows[row][x].available, 0);
      EXPECT_EQ(ctx->mb_motion_rows[row][x].ref_idx_l0[3], -1);
      EXPECT_EQ(ctx->mb_motion_rows[row][x].ref_idx_l1[0], -1);
    }
  }
  // Index 31 of the SPS table and 255 of the PPS table, as well as both active sets, must hold the
  // empty markers.
  EXPECT_EQ(ctx->sps_table[31].seq_parameter_set_id, kAvcEmptySps);
  EXPECT_EQ(ctx->pps_table[255].pic_parameter_set_id, kAvcEmptyPps);
  EXPECT_EQ(ctx->active_sps.seq_parameter_set_id, kAvcEmptySps);
  EXPECT_EQ(ctx->active_pps.pic_parameter_set_id, kAvcEmptyPps);
  avcdec_destroy(ctx);
}

TEST(Create, NullConfigurationGivesNull) { EXPECT_EQ(avcdec_create(nullptr), nullptr); }

TEST(Decode, ArgumentChecks) {
  TestDecoder dec;
  const uint8_t data[4] = {0, 0, 1, 9};
  AvcPicture pic{};
  // The plane pointers are set non-null beforehand so that the test can see whether a call clears
  // them.
  pic.y = pic.cb = pic.cr = reinterpret_cast<uint8_t*>(&pic);
  pic.width = 77;
  // With a NULL context nothing is written. A NULL picture is a bad argument, while NULL data or a
  // size of 0 with a valid context gives no picture and clears the plane pointers.
  EXPECT_EQ(avcdec_decode(nullptr, data, 4, 0, 0, &pic, 1), AVCDEC_BAD_ARGUMENT);
  EXPECT_EQ(pic.width, 77) << "nothing written for a NULL context";
  EXPECT_NE(pic.y, nullptr);
  EXPECT_EQ(avcdec_decode(dec.ctx, data, 4, 0, 0, nullptr, 1), AVCDEC_BAD_ARGUMENT);
  EXPECT_EQ(avcdec_decode(dec.ctx, nullptr, 4, 0, 0, &pic, 1), AVCDEC_NO_PICTURE);
  EXPECT_EQ(pic.y, nullptr);
  EXPECT_EQ(pic.cb, nullptr);
  EXPECT_EQ(pic.cr, nullptr);
  pic.y = reinterpret_cast<uint8_t*>(&pic);
  EXPECT_EQ(avcdec_decode(dec.ctx, data, 0, 0, 0, &pic, 1), AVCDEC_NO_PICTURE);
  EXPECT_EQ(pic.y, nullptr);
  // Destroy and reset both accept NULL.
  avcdec_destroy(nullptr);
  EXPECT_EQ(avcdec_reset(nullptr), nullptr);
}

TEST(Decode, ParameterSetsAloneGiveNoPicture) {
  TestDecoder dec;
  const auto stream = concat({sps_nal({}), pps_nal({})});
  AvcPicture pic{};
  // The two user values are kept in the context, and the recorder lists one result per NAL unit in
  // stream order.
  EXPECT_EQ(avcdec_decode(dec.ctx, stream.data(), uint32_t(stream.size()), 1, 2, &pic, 1), AVCDEC_NO_PICTURE);
  EXPECT_EQ(dec.recorder.results, (std::vector<int32_t>{AVCDEC_NAL_SPS, AVCDEC_NAL_PPS}));
  EXPECT_EQ(dec.ctx->user1, 1);
  EXPECT_EQ(dec.ctx->user2, 2);
}

TEST(OutputRing, ReleasesInOrderAndSkipsConsumedEntries) {
  // 2 references give 2 * 2 + 4 = 8 stores, indices 0 to 7, so 8 is out of range.
  TestDecoder dec(4, 6, 2);  // 8 frame stores
  AvcContext* ctx = dec.ctx;
  AvcPicture pic{};
  EXPECT_EQ(avcdec_release_output(ctx, &pic), AVCDEC_NO_PICTURE);
  EXPECT_EQ(avcdec_release_output(nullptr, &pic), AVCDEC_BAD_ARGUMENT);
  EXPECT_EQ(avcdec_release_output(ctx, nullptr), AVCDEC_BAD_ARGUMENT);
  avcdec_ring_push(ctx, 3);
  avcdec_ring_push(ctx, 8);  // not a valid store: skipped
  avcdec_ring_push(ctx, 5);
  // The first release gives store 3 and overwrites its entry with 8. The second skips entry 1,
  // which holds 8, and gives store 5, so ring_read moves from 1 to 3.
  EXPECT_EQ(avcdec_release_output(ctx, &pic), AVCDEC_OK);
  EXPECT_EQ(ctx->ring[0], 8u) << "a released entry is overwritten with the store count";
  EXPECT_EQ(ctx->ring_read, 1u);
  EXPECT_EQ(avcdec_release_output(ctx, &pic), AVCDEC_OK);
  EXPECT_EQ(ctx->ring_read, 3u);
  EXPECT_EQ(avcdec_release_output(ctx, &pic), AVCDEC_NO_PICTURE);
  // The ring wraps at 64 entries.
  for (int i = 0; i < 70; ++i) {
    avcdec_ring_push(ctx, uint32_t(i % 8));
    EXPECT_EQ(avcdec_release_output(ctx, &pic), AVCDEC_OK);
  }
  // 3 earlier pushes plus 70 put the write index at 73 mod 64 = 9. Each push was released at once,
  // so the read index matches it.
  EXPECT_EQ(ctx->ring_write, (3u + 70u) % 64u);
  EXPECT_EQ(ctx->ring_read, ctx->ring_write);
}

TEST(AlignedAlloc, AlignedZeroFilledAndFreed) {
  // The sizes lie on both sides of the 16-byte alignment and reach 64 KiB.
  for (size_t size : {size_t(1), size_t(15), size_t(16), size_t(1000), size_t(65536)}) {
    auto* p = static_cast<uint8_t*>(avcdec_aligned_alloc(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_GE(p[-1], 1);
    EXPECT_LE(p[-1], 16);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0);
    avcdec_aligned_free(p);
  }
  avcdec_aligned_free(nullptr);
  EXPECT_EQ(avcdec_aligned_alloc(SIZE_MAX), nullptr);
}

// A C program's view: the header compiles as C and the functions link by their C names.
TEST(CInterface, ACallerWrittenInCDecodesAPicture) {
  // 176 x 144 is the C caller's 11 x 9 macroblocks at 16 pixels each, and the chroma stride of 88
  // is half the luma width.
  const auto stream = concat({sps_nal({}), pps_nal({}), slice_nal({})});
  const CCallerResults r = avcdec_c_caller_run(stream.data(), uint32_t(stream.size()));
  EXPECT_EQ(r.aligned_zeroed, 1);
  ASSERT_EQ(r.created, 1);
  EXPECT_EQ(r.no_context, AVCDEC_BAD_ARGUMENT);
  EXPECT_EQ(r.no_data, AVCDEC_NO_PICTURE);
  EXPECT_EQ(r.nothing_to_release, AVCDEC_NO_PICTURE);
  ASSERT_EQ(r.decoded, AVCDEC_OK);
  EXPECT_EQ(r.width, 176);
  EXPECT_EQ(r.height, 144);
  EXPECT_EQ(r.luma_stride, 176);
  EXPECT_EQ(r.chroma_stride, 88);
  EXPECT_EQ(r.idr, 1);
  EXPECT_EQ(r.first_luma, 128);  // DC prediction without neighbours, no residual
  EXPECT_EQ(r.first_cb, 128);
}

}  // namespace
}  // namespace avctest
