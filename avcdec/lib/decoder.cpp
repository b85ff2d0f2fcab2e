// The decoder's interface: creation (all memory, sized for the configured
// maximum picture), the decode call (split the input into NAL units, return the
// picture started during the call), reset and destruction.
#include <cstring>

#include "avcdec/avcdec.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/picture_buffer.h"
#include "avcdec/syntax/slice_workers.h"

namespace {

// Values outside the accepted range fall back to defaults, not to the nearest bound: a height
// below 6 or above 256 becomes 68, and a width below 2 or above 352 becomes 120. A ref_frames of 0
// becomes 4, and anything above 16 becomes 16. frame_bytes is 384 bytes per macroblock (256 luma,
// 64 each for Cb and Cr). For example, 45 x 36 macroblocks give 622080 bytes.
void clamp_configuration(AvcContext* ctx, const AvcConfig* cfg) {
  uint32_t height = cfg->max_height_mbs;
  if (height < 6) height = 68;
  uint32_t width = cfg->max_width_mbs;
  if (width < 2) width = 120;
  if (height > 256) height = 68;
  if (width > 352) width = 120;
  uint32_t refs = cfg->ref_frames;
  if (refs == 0) refs = 4;
  if (refs > 16) refs = 16;
  ctx->max_width_mbs = width;
  ctx->max_height_mbs = height;
  ctx->ref_frames = refs;
  ctx->frame_bytes = width * height * 384;
}

// Writes out even when allocation fails (it is then nullptr), so each pointer field of the
// zero-filled context is either a block or null, and avcdec_free_context can release a partly
// built context.
template <typename T>
bool allocate(T*& out, size_t bytes) {
  out = static_cast<T*>(avcdec_aligned_alloc(bytes));
  return out != nullptr;
}

// Row arrays: every context record unavailable (zero), every motion record
// without references in either list.
bool allocate_row_arrays(AvcContext* ctx) {
  const uint32_t width = ctx->max_width_mbs;
  for (AvcMbContext*& row : ctx->mb_context_rows) {
    if (!allocate(row, sizeof(AvcMbContext) * width)) return false;
  }
  // Bytes of 0xff make every refIdx -1, which list_count and the SSE2 edge kernels read as an
  // unused list.
  for (AvcMbMotion*& row : ctx->mb_motion_rows) {
    if (!allocate(row, sizeof(AvcMbMotion) * width)) return false;
    for (uint32_t x = 0; x < width; ++x) {
      std::memset(row[x].ref_idx_l0, 0xff, sizeof(row[x].ref_idx_l0));
      std::memset(row[x].ref_idx_l1, 0xff, sizeof(row[x].ref_idx_l1));
    }
  }
  return true;
}

// Every block is sized for the maximum picture: the RBSP buffer holds a whole frame plus
// kAvcRbspSpare bytes, and all 2R + 4 frame stores share one block. A false return leaves the
// blocks already allocated for the caller to free.
bool allocate_blocks(AvcContext* ctx) {
  const size_t frame = ctx->frame_bytes;
  const uint32_t stores = 2 * ctx->ref_frames + 4;
  if (!allocate(ctx->sps_table, sizeof(AvcSps) * kAvcMaxSps)) return false;
  if (!allocate(ctx->pps_table, sizeof(AvcPps) * kAvcMaxPps)) return false;
  if (!allocate_row_arrays(ctx)) return false;
  if (!allocate(ctx->reader.buffer, frame + kAvcRbspSpare)) return false;
  ctx->reader.capacity = uint32_t(frame + kAvcRbspSpare);
  if (!allocate(ctx->output_y, frame)) return false;
  // The planes of one frame lie back to back: Y first, then Cb at luma bytes and Cr at luma + luma
  // / 4. For 45 x 36 macroblocks, luma is 414720 bytes and each chroma plane 103680.
  const size_t luma = size_t(ctx->max_width_mbs) * ctx->max_height_mbs * 256;
  ctx->output_cb = ctx->output_y + luma;
  ctx->output_cr = ctx->output_y + luma + luma / 4;
  if (!allocate(ctx->frame_store_block, frame * stores)) return false;
  for (uint32_t i = 0; i < stores; ++i) {
    uint8_t* base = ctx->frame_store_block + frame * i;
    ctx->store_y[i] = base;
    ctx->store_cb[i] = base + luma;
    ctx->store_cr[i] = base + luma + luma / 4;
    std::memset(ctx->store_cb[i], 0x80, luma / 2);  // Cb and Cr grey, luma black
  }
  // The field history exists only for the field-pair output, and workers start only with
  // AVCDEC_FLAG_THREADS; the picture state is created last.
  if (ctx->field_pair_frame && !allocate(ctx->history, frame)) return false;
  if ((ctx->flags & AVCDEC_FLAG_THREADS) && !avcdec_start_workers(ctx)) return false;
  return avcdec_create_picture_state(ctx);
}

}  // namespace

// The processor level is checked before anything is allocated. luma_stride is set after
// allocation, and avcdec_reset runs before avcdec_init_dsp fills the kernel table, so the returned
// context has been reset and has its kernels.
AvcContext* avcdec_create(const AvcConfig* cfg) {
  const int level = avcdec_cpu_level();
  if (level < AVCDEC_CPU_CMOV || cfg == nullptr) return nullptr;
  AvcContext* ctx = static_cast<AvcContext*>(avcdec_aligned_alloc(sizeof(AvcContext)));
  if (ctx == nullptr) return nullptr;
  clamp_configuration(ctx, cfg);
  ctx->flags = cfg->flags;
  ctx->poc_order = (cfg->flags & AVCDEC_FLAG_POC_ORDER) ? 1 : 0;
  ctx->field_pair_frame = (cfg->flags & AVCDEC_FLAG_FIELD_PAIR_FRAME) ? 1 : 0;
  if (!allocate_blocks(ctx)) {
    avcdec_free_context(ctx);
    return nullptr;
  }
  ctx->luma_stride = ctx->max_width_mbs * 16;
  avcdec_reset(ctx);
  avcdec_init_dsp(ctx, level);
  return ctx;
}

AvcContext* avcdec_reset(AvcContext* ctx) {
  if (ctx == nullptr) return nullptr;
  // Workers are waited for first, so none still uses the state cleared below.
  avcdec_wait_workers(ctx);
  AvcBitReader* reader = &ctx->reader;
  reader->write_pos = 0;
  reader->bit_length = 0;
  reader->bit_pos = 0;
  reader->removed = 0;
  reader->input_index = 0;
  reader->window = 0x010100;
  reader->splitter_state = 0;
  reader->limit_bits = 0;
  reader->failed = 0;

  // The slot count 2R + 4 matches the frame stores made by allocate_blocks; dpb_size starts at R.
  ctx->frame_store_count = 2 * ctx->ref_frames + 4;
  ctx->dpb_size = ctx->ref_frames;
  for (uint32_t i = 0; i < kAvcMaxSps; ++i) ctx->sps_table[i].seq_parameter_set_id = kAvcEmptySps;
  for (uint32_t i = 0; i < kAvcMaxPps; ++i) ctx->pps_table[i].pic_parameter_set_id = kAvcEmptyPps;
  ctx->active_pps.pic_parameter_set_id = kAvcEmptyPps;
  ctx->active_sps.seq_parameter_set_id = kAvcEmptySps;
  ctx->slice = AvcSliceHeader{};
  ctx->saved = AvcSavedSlice{};
  ctx->applied_mmco_count = 0;
  ctx->nal_ref_idc = 0;
  ctx->nal_unit_type = 0;

  ctx->current_picture = nullptr;
  ctx->current_store = -1;
  ctx->startup_state = AVCDEC_STARTUP_NOTHING;
  ctx->ring_write = 0;
  ctx->ring_read = 0;
  ctx->mbs_decoded = 0;
  ctx->mb_counts = AvcPictureStats{};
  ctx->picture_started = 0;
  ctx->sei_private_flag = 0;
  ctx->sei_private.payload_type = 0;
  ctx->sei_private.payload_size = 0;
  ctx->sei_private.payload = ctx->sei_private.buffer;
  avcdec_reset_picture_state(ctx);
  return ctx;
}

int32_t avcdec_decode(AvcContext* ctx, const uint8_t* data, uint32_t size, int32_t user1, int32_t user2,
                      AvcPicture* pic, int32_t /*unused*/) {
  // pic is left untouched on AVCDEC_BAD_ARGUMENT. Otherwise its plane pointers are cleared first,
  // so a call that yields no picture leaves no stale planes.
  if (ctx == nullptr || pic == nullptr) return AVCDEC_BAD_ARGUMENT;
  pic->y = nullptr;
  pic->cb = nullptr;
  pic->cr = nullptr;
  // Cleared on each call, so only a picture started by this call's NAL units is returned.
  ctx->picture_started = 0;
  if (data == nullptr || size == 0) return AVCDEC_NO_PICTURE;
  AvcBitReader* reader = &ctx->reader;
  reader->input = data;
  reader->input_size = size;
  reader->input_index = 0;
  reader->removed = 0;
  ctx->user1 = user1;
  ctx->user2 = user2;
  avcdec_split_input(ctx);
  // The reader drops the caller's buffer once the input is split.
  reader->input = nullptr;
  reader->input_size = 0;
  reader->input_index = 0;
  // No worker runs between calls, whether or not a picture comes out: the
  // caller may read any frame store it was given, and the context's counts
  // are whole.
  avcdec_wait_workers(ctx);
  if (!ctx->picture_started) return AVCDEC_NO_PICTURE;
  return avcdec_output_current_picture(ctx, pic);
}

// Workers are stopped before any memory is freed. avcdec_aligned_free skips null pointers, so a
// context whose creation failed part way is freed the same way. The context itself goes last,
// since every other pointer is read from it.
void avcdec_free_context(AvcContext* ctx) {
  if (ctx == nullptr) return;
  avcdec_stop_workers(ctx);
  avcdec_free_picture_state(ctx);
  avcdec_aligned_free(ctx->sps_table);
  avcdec_aligned_free(ctx->pps_table);
  for (AvcMbContext* row : ctx->mb_context_rows) avcdec_aligned_free(row);
  for (AvcMbMotion* row : ctx->mb_motion_rows) avcdec_aligned_free(row);
  avcdec_aligned_free(ctx->reader.buffer);
  avcdec_aligned_free(ctx->frame_store_block);
  avcdec_aligned_free(ctx->output_y);
  avcdec_aligned_free(ctx->history);
  avcdec_aligned_free(ctx);
}

void avcdec_destroy(AvcContext* ctx) { avcdec_free_context(ctx); }
