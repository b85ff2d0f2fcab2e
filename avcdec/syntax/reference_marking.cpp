// Reference marking: picture numbers, IDR marking, the sliding window and the
// memory-management control operations 1 to 6. Marks live in the buffer
// entries as field bits (a frame has both), so a frame and its two fields are
// always marked consistently.
#include <initializer_list>

#include "avcdec/syntax/picture_buffer.h"

namespace {

// Identifies which fields of a buffer entry an operation targets: the top bit, the bottom bit, or
// kAvcBothBits for a whole frame.
struct FieldRef {
  AvcDpbEntry* entry;
  uint32_t bits;
};

// Any bits other than a single field bit select the frame view.
AvcPictureRecord* view_of(AvcDpbEntry* entry, uint32_t bits) {
  if (bits == kAvcTopBit) return entry->frame->top;
  if (bits == kAvcBottomBit) return entry->frame->bottom;
  return entry->frame;
}

// Clears only the reference and long-term bits of the given fields; `used` is left as it is.
void unmark(AvcDpbEntry* entry, uint32_t bits) {
  entry->reference &= ~bits;
  entry->long_term &= ~bits;
}

bool is_field(uint32_t structure) { return structure == kAvcStructTop || structure == kAvcStructBottom; }

// In frame decoding this requires a whole short-term frame. In field decoding it checks the top
// field before the bottom field of each entry and returns the first short-term field with this
// number.
FieldRef find_short_term(AvcContext* ctx, uint32_t structure, int64_t pic_num) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    AvcDpbEntry* entry = &buffer->entries[i];
    if (!is_field(structure)) {
      if (entry->used == kAvcBothBits && entry->reference == kAvcBothBits && entry->long_term == 0 &&
          entry->frame->pic_num == pic_num) {
        return {entry, kAvcBothBits};
      }
      continue;
    }
    for (uint32_t bit : {kAvcTopBit, kAvcBottomBit}) {
      if ((entry->reference & bit) && !(entry->long_term & bit) && view_of(entry, bit)->pic_num == pic_num) {
        return {entry, bit};
      }
    }
  }
  return {nullptr, 0};
}

// In frame decoding both fields must be long-term. In field decoding each long-term field is
// compared by its own LongTermPicNum.
FieldRef find_long_term(AvcContext* ctx, uint32_t structure, int64_t long_term_pic_num) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    AvcDpbEntry* entry = &buffer->entries[i];
    if (!is_field(structure)) {
      if (entry->long_term == kAvcBothBits && entry->frame->long_term_pic_num == long_term_pic_num) {
        return {entry, kAvcBothBits};
      }
      continue;
    }
    for (uint32_t bit : {kAvcTopBit, kAvcBottomBit}) {
      if ((entry->long_term & bit) && view_of(entry, bit)->long_term_pic_num == long_term_pic_num) return {entry, bit};
    }
  }
  return {nullptr, 0};
}

// Frees a LongTermFrameIdx for a new owner; `keep` (the other field of the
// same frame) keeps it.
void release_long_term_idx(AvcContext* ctx, uint32_t idx, const AvcDpbEntry* keep) {
  // Every entry other than `keep` that holds idx loses all of its long-term fields, and with them
  // their reference marks.
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    AvcDpbEntry* entry = &buffer->entries[i];
    if (entry == keep || entry->long_term == 0 || entry->long_term_frame_idx != idx) continue;
    unmark(entry, entry->long_term);
  }
}

// Gives the CurrPicNum of the picture: 2 * frame_num + 1 for a field, frame_num for a frame.
int64_t current_pic_num(const AvcPictureRecord* picture) {
  return is_field(picture->structure) ? 2 * int64_t(picture->frame_num) + 1 : int64_t(picture->frame_num);
}

void mmco_short_term_unused(AvcContext* ctx, const AvcPictureRecord* picture, const AvcMmcoOp& op) {
  // For example, a frame with frame_num 7 and difference_of_pic_nums_minus1 1 gives picNumX 5. A
  // field with the same values gives 15 - 2 = 13.
  const int64_t pic_num_x = current_pic_num(picture) - (int64_t(op.difference_of_pic_nums_minus1) + 1);
  const FieldRef found = find_short_term(ctx, picture->structure, pic_num_x);
  if (found.entry != nullptr) unmark(found.entry, found.bits);
}

void mmco_long_term_unused(AvcContext* ctx, const AvcPictureRecord* picture, const AvcMmcoOp& op) {
  const FieldRef found = find_long_term(ctx, picture->structure, op.long_term_pic_num);
  if (found.entry != nullptr) unmark(found.entry, found.bits);
}

void mmco_short_to_long(AvcContext* ctx, const AvcPictureRecord* picture, const AvcMmcoOp& op) {
  const int64_t pic_num_x = current_pic_num(picture) - (int64_t(op.difference_of_pic_nums_minus1) + 1);
  const FieldRef found = find_short_term(ctx, picture->structure, pic_num_x);
  if (found.entry == nullptr) return;  // a missing picture: the command is skipped
  // The other field of the same frame may already hold this index.
  const bool sibling_holds_idx = found.entry->long_term != 0 && found.entry->long_term_frame_idx == op.long_term_frame_idx;
  // The release runs before the new mark is set, so only other holders of the index lose it. When
  // the sibling field already holds the index, its entry is spared.
  release_long_term_idx(ctx, op.long_term_frame_idx, sibling_holds_idx ? found.entry : nullptr);
  // The entry's own long-term field under a different index is cleared, because
  // release_long_term_idx matches only by index.
  if (!sibling_holds_idx && found.entry->long_term != 0) unmark(found.entry, found.entry->long_term);
  // The reference bit stays set; a field counts as short-term only while its long-term bit is
  // clear.
  found.entry->long_term |= found.bits;
  found.entry->long_term_frame_idx = op.long_term_frame_idx;
}

// When max_idx is -1 (plus1 = 0), every long-term entry is unmarked, since every index exceeds -1.
// The stored limit is clamped to 15.
void mmco_max_long_term_idx(AvcContext* ctx, int64_t max_idx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    AvcDpbEntry* entry = &buffer->entries[i];
    if (entry->long_term != 0 && int64_t(entry->long_term_frame_idx) > max_idx) unmark(entry, entry->long_term);
  }
  buffer->max_long_term_frame_idx = max_idx < 0 ? -1 : int32_t(max_idx > 15 ? 15 : max_idx);
}

void mmco_all_unused(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  for (uint32_t i = 0; i < buffer->count; ++i) unmark(&buffer->entries[i], kAvcBothBits);
  buffer->max_long_term_frame_idx = -1;
}

void mmco_current_to_long(AvcContext* ctx, const AvcPictureRecord* picture, const AvcMmcoOp& op) {
  // The first field of this frame keeps the index it shares with this field.
  const AvcDpbEntry* first_field = nullptr;
  // When the current picture is the second field of the frame whose first field is in
  // last_field_store, that frame's entry keeps the index.
  if (is_field(picture->structure) && ctx->picture_buffer->last_field_store == int32_t(picture->store_index)) {
    first_field = avcdec_entry_of_store(ctx, picture->store_index);
  }
  release_long_term_idx(ctx, op.long_term_frame_idx, first_field);
  // Only records the index for the current picture; this function marks nothing in the buffer with
  // it.
  ctx->picture_buffer->current_long_term_idx = int32_t(op.long_term_frame_idx & 0x7fffffff);
}

}  // namespace

// For example, with max 16 and frame_num 3, an entry with frame_num 10 gets FrameNumWrap -6 and
// frame pic_num -6. When decoding a top field, its top view gets -11 and its bottom view -12.
void avcdec_assign_pic_nums(AvcContext* ctx, uint32_t frame_num, uint32_t structure) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  const int32_t max_frame_num = int32_t(ctx->active_sps.max_frame_num ? ctx->active_sps.max_frame_num : 16);
  const bool field = is_field(structure);
  for (uint32_t i = 0; i < buffer->count; ++i) {
    AvcDpbEntry* entry = &buffer->entries[i];
    // Only frame numbers above the current one wrap into negatives, so they sort after every
    // earlier frame.
    const int32_t wrap = entry->frame_num > frame_num ? int32_t(entry->frame_num) - max_frame_num : int32_t(entry->frame_num);
    entry->frame_num_wrap = wrap;
    const int32_t idx = int32_t(entry->long_term_frame_idx);
    AvcPictureRecord* frame = entry->frame;
    frame->pic_num = wrap;
    frame->long_term_pic_num = idx;
    frame->long_term = entry->long_term == kAvcBothBits;
    frame->long_term_frame_idx = entry->long_term_frame_idx;
    frame->frame_num = entry->frame_num;
    for (uint32_t bit : {kAvcTopBit, kAvcBottomBit}) {
      AvcPictureRecord* view = view_of(entry, bit);
      // The +1 goes only to the field with the current field's parity. In frame decoding both
      // field views get 2 * wrap.
      const int32_t same_parity = (field && bit == structure) ? 1 : 0;
      view->pic_num = 2 * wrap + same_parity;
      view->long_term_pic_num = 2 * idx + same_parity;
      view->long_term = (entry->long_term & bit) != 0;
      view->long_term_frame_idx = entry->long_term_frame_idx;
      view->frame_num = entry->frame_num;
    }
  }
}

void avcdec_idr_marking(AvcContext* ctx, const AvcPictureRecord* picture) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  // The prior-output flag chooses between avcdec_drop_dpb and avcdec_flush_dpb.
  if (picture->no_output_of_prior_pics_flag) {
    avcdec_drop_dpb(ctx);
  } else {
    avcdec_flush_dpb(ctx);
  }
  buffer->last_field_store = -1;
  buffer->last_output_poc = kAvcNoPoc;
  // A long-term IDR takes LongTermFrameIdx 0, and the maximum index becomes 0. Otherwise -1 allows
  // no long-term index.
  if (picture->long_term_reference_flag) {
    buffer->max_long_term_frame_idx = 0;
    buffer->current_long_term_idx = 0;
  } else {
    buffer->max_long_term_frame_idx = -1;
  }
}

// Runs the recorded operations in order, at most kAvcMaxMmcoOps of them, and stops at the first
// value outside 1 to 6. Returns 1 when operation 5 was among those run.
int avcdec_adaptive_marking(AvcContext* ctx, AvcPictureRecord* picture) {
  int had_mmco5 = 0;
  const uint32_t count = ctx->applied_mmco_count < kAvcMaxMmcoOps ? ctx->applied_mmco_count : kAvcMaxMmcoOps;
  for (uint32_t i = 0; i < count; ++i) {
    const AvcMmcoOp& op = ctx->applied_mmco[i];
    switch (op.operation) {
      case 1:
        mmco_short_term_unused(ctx, picture, op);
        break;
      case 2:
        mmco_long_term_unused(ctx, picture, op);
        break;
      case 3:
        mmco_short_to_long(ctx, picture, op);
        break;
      case 4:
        // The stored value is max_long_term_frame_idx_plus1, so 0 becomes -1.
        mmco_max_long_term_idx(ctx, int64_t(op.max_long_term_frame_idx_plus1) - 1);
        break;
      case 5:
        mmco_all_unused(ctx);
        had_mmco5 = 1;
        break;
      case 6:
        mmco_current_to_long(ctx, picture, op);
        break;
      default:
        return had_mmco5;  // 0 ends the list; anything else is not an operation
    }
  }
  return had_mmco5;
}

// Counts entries with any short-term field. An entry with one short-term and one long-term field
// is counted here and in avcdec_count_long_term.
uint32_t avcdec_count_short_term(const AvcContext* ctx) {
  const AvcPictureBuffer* buffer = ctx->picture_buffer;
  uint32_t count = 0;
  for (uint32_t i = 0; i < buffer->count; ++i) count += (buffer->entries[i].reference & ~buffer->entries[i].long_term) != 0;
  return count;
}

uint32_t avcdec_count_long_term(const AvcContext* ctx) {
  const AvcPictureBuffer* buffer = ctx->picture_buffer;
  uint32_t count = 0;
  for (uint32_t i = 0; i < buffer->count; ++i) count += buffer->entries[i].long_term != 0;
  return count;
}

// limit is num_ref_frames, or 1 when the active sequence gives 0.
void avcdec_sliding_window(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  const uint32_t limit = ctx->active_sps.num_ref_frames ? ctx->active_sps.num_ref_frames : 1;
  uint32_t long_term = avcdec_count_long_term(ctx);
  for (uint32_t i = 0; i < buffer->count && long_term >= limit; ++i) {
    AvcDpbEntry* entry = &buffer->entries[i];
    if (entry->long_term == 0) continue;
    unmark(entry, kAvcBothBits);
    long_term -= 1;
  }
  // Unmark the oldest short-term entries until the current picture fits; an
  // entry that also holds a long-term field is never chosen, so stop when only
  // such entries remain.
  uint32_t short_term = avcdec_count_short_term(ctx);
  // Each pass takes the first entry in buffer order that has a reference field and no long-term
  // field. The count drops by one per entry unmarked.
  while (short_term + long_term >= limit) {
    AvcDpbEntry* oldest = nullptr;
    for (uint32_t i = 0; i < buffer->count && oldest == nullptr; ++i) {
      AvcDpbEntry* entry = &buffer->entries[i];
      if (entry->reference != 0 && entry->long_term == 0) oldest = entry;
    }
    if (oldest == nullptr) break;
    unmark(oldest, kAvcBothBits);
    short_term -= 1;
  }
}
