// Storing a finished picture: marking, pairing of a second field with its
// first, and output, either at once (flags 0) or by bumping in picture order
// (AVCDEC_FLAG_POC_ORDER). A buffer entry holds its frame store; the store is
// free again once the entry is gone and the output ring has released it.
#include "avcdec/syntax/picture_buffer.h"

namespace {

uint32_t field_bit(uint32_t structure) { return structure == kAvcStructFrame ? kAvcBothBits : structure; }

void remove_entry(AvcContext* ctx, uint32_t index) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  AvcPictureRecord* frame = buffer->entries[index].frame;
  frame->held = 0;
  // A store dropped without output (or a non-existing frame) must become free
  // here: no output ring release will ever come for it.
  if (frame->store_state == kAvcStoreInUse && int32_t(frame->store_index) != ctx->current_store) {
    frame->store_state = kAvcStoreFree;
  }
  if (buffer->last_field_store == int32_t(frame->store_index)) buffer->last_field_store = -1;
  for (uint32_t i = index; i + 1 < buffer->count; ++i) buffer->entries[i] = buffer->entries[i + 1];
  buffer->count -= 1;
  buffer->entries[buffer->count] = AvcDpbEntry{};
}

void output_entry(AvcContext* ctx, AvcDpbEntry* entry) {
  if (entry->output_done) return;
  entry->output_done = 1;
  ctx->picture_buffer->last_output_poc = entry->poc;
  avcdec_queue_output(ctx, entry->frame);
}

// Bumping: outputs the waiting entry with the smallest POC (the first on ties);
// false when none waits.
bool output_one(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  int32_t best = -1;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    const AvcDpbEntry& entry = buffer->entries[i];
    if (entry.output_done || int32_t(entry.frame->store_index) == buffer->last_field_store) continue;
    if (best < 0 || entry.poc < buffer->entries[best].poc) best = int32_t(i);
  }
  if (best < 0) return false;
  AvcDpbEntry* entry = &buffer->entries[best];
  output_entry(ctx, entry);
  if (entry->reference == 0) remove_entry(ctx, uint32_t(best));
  return true;
}

bool smallest_waiting_poc(const AvcPictureBuffer* buffer, int32_t* poc) {
  bool found = false;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    const AvcDpbEntry& entry = buffer->entries[i];
    if (entry.output_done) continue;
    if (!found || entry.poc < *poc) *poc = entry.poc;
    found = true;
  }
  return found;
}

// A first field whose partner did not come: it is output as the frame of its
// store (flags 0) and stays in the buffer as long as it is a reference.
void finish_last_field(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  if (buffer->last_field_store < 0) return;
  AvcDpbEntry* entry = avcdec_entry_of_store(ctx, uint32_t(buffer->last_field_store));
  buffer->last_field_store = -1;
  if (entry != nullptr && !ctx->poc_order) output_entry(ctx, entry);
}

AvcDpbEntry* insert_entry(AvcContext* ctx, AvcPictureRecord* picture) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  if (buffer->count >= kAvcDpbEntries) {
    // Only a stream that defeats the marking gets here: give up the oldest.
    AvcDpbEntry* oldest = &buffer->entries[0];
    oldest->reference = oldest->long_term = 0;
    output_entry(ctx, oldest);
    remove_entry(ctx, 0);
  }
  const uint32_t bits = field_bit(picture->structure);
  AvcDpbEntry* entry = &buffer->entries[buffer->count++];
  *entry = AvcDpbEntry{};
  entry->frame = picture->frame;
  entry->used = bits;
  entry->reference = picture->is_reference ? bits : 0;
  if (picture->is_reference && buffer->current_long_term_idx >= 0) {
    entry->long_term = bits;
    entry->long_term_frame_idx = uint32_t(buffer->current_long_term_idx);
  }
  entry->output_done = picture->non_existing;
  entry->frame_num = picture->frame_num;
  entry->poc = picture->poc;
  picture->frame->held = 1;
  return entry;
}

// Completes the entry of a first field with its second field.
void pair_second_field(AvcContext* ctx, AvcDpbEntry* entry, AvcPictureRecord* field) {
  const uint32_t bit = field_bit(field->structure);
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  entry->used |= bit;
  if (field->is_reference) entry->reference |= bit;
  if (field->is_reference && buffer->current_long_term_idx >= 0) {
    entry->long_term |= bit;
    entry->long_term_frame_idx = uint32_t(buffer->current_long_term_idx);
  }
  if (field->poc < entry->poc) entry->poc = field->poc;
  AvcPictureRecord* frame = entry->frame;
  frame->poc = entry->poc;
  frame->top_poc = frame->top->poc;
  frame->bottom_poc = frame->bottom->poc;
  frame->incomplete |= field->incomplete;
  frame->idr |= field->idr;
  buffer->last_field_store = -1;
  if (!ctx->poc_order) output_entry(ctx, entry);
}

// After operation 5 the picture counts as frame_num 0 with its POC moved to 0.
void apply_mmco5(AvcContext* ctx, AvcPictureRecord* picture) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  AvcPictureRecord* frame = picture->frame;
  picture->frame_num = 0;
  picture->pic_num = 0;
  if (picture->structure == kAvcStructTop) {
    picture->top_poc = picture->poc = frame->top_poc = 0;
  } else if (picture->structure == kAvcStructBottom) {
    picture->bottom_poc = picture->poc = frame->bottom_poc = 0;
  } else {
    const int32_t smallest = picture->top_poc < picture->bottom_poc ? picture->top_poc : picture->bottom_poc;
    frame->top_poc = frame->top->poc = frame->top->top_poc = picture->top_poc - smallest;
    frame->bottom_poc = frame->bottom->poc = frame->bottom->bottom_poc = picture->bottom_poc - smallest;
    frame->top->frame_num = frame->bottom->frame_num = 0;
  }
  frame->frame_num = 0;
  frame->poc = picture->poc = picture->structure == kAvcStructFrame ? 0 : picture->poc;
  AvcPocState* poc = &buffer->poc;
  poc->prev_poc_msb = 0;
  poc->prev_poc_lsb = picture->structure == kAvcStructBottom ? 0 : frame->top_poc;
  poc->prev_frame_num_offset = 0;
  poc->prev_frame_num = 0;
  poc->prev_ref_frame_num = 0;
  avcdec_flush_dpb(ctx);
}

void mark(AvcContext* ctx, AvcPictureRecord* picture, bool second_field) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  buffer->current_long_term_idx = -1;
  buffer->last_had_mmco5 = 0;
  if (!picture->is_reference || picture->non_existing) return;
  // Picture numbers relative to this picture, before any operation uses them.
  avcdec_assign_pic_nums(ctx, picture->frame_num, picture->structure);
  if (picture->idr) {
    if (!second_field) avcdec_idr_marking(ctx, picture);
  } else if (picture->adaptive_ref_pic_marking_mode_flag) {
    if (avcdec_adaptive_marking(ctx, picture)) {
      buffer->last_had_mmco5 = 1;
      apply_mmco5(ctx, picture);
    }
  }
}

void make_room_for_reference(AvcContext* ctx, const AvcPictureRecord* picture) {
  if (!picture->is_reference) return;
  const uint32_t limit = ctx->active_sps.num_ref_frames ? ctx->active_sps.num_ref_frames : 1;
  if (picture->non_existing || (!picture->idr && !picture->adaptive_ref_pic_marking_mode_flag)) {
    avcdec_sliding_window(ctx);
  } else if (picture->adaptive_ref_pic_marking_mode_flag && ctx->picture_buffer->current_long_term_idx < 0 &&
             avcdec_count_short_term(ctx) + avcdec_count_long_term(ctx) >= limit) {
    // The operations left no room for this short-term picture.
    avcdec_sliding_window(ctx);
  }
}

void store_in_decoding_order(AvcContext* ctx, AvcPictureRecord* picture) {
  const bool field = picture->structure != kAvcStructFrame;
  if (!picture->is_reference && !field) {
    avcdec_queue_output(ctx, picture->frame);  // not kept: nothing refers to it
    return;
  }
  AvcDpbEntry* entry = insert_entry(ctx, picture);
  if (field) {
    ctx->picture_buffer->last_field_store = int32_t(picture->store_index);
  } else {
    output_entry(ctx, entry);
  }
}

void store_in_poc_order(AvcContext* ctx, AvcPictureRecord* picture) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  uint32_t capacity = ctx->dpb_size;
  if (capacity < 1) capacity = 1;
  if (capacity > kAvcDpbCapacity) capacity = kAvcDpbCapacity;
  while (buffer->count >= capacity) {
    int32_t smallest = 0;
    if (!picture->is_reference && (!smallest_waiting_poc(buffer, &smallest) || picture->poc < smallest)) {
      avcdec_queue_output(ctx, picture->frame);
      return;
    }
    if (!output_one(ctx)) break;
  }
  insert_entry(ctx, picture);
  if (picture->structure != kAvcStructFrame) buffer->last_field_store = int32_t(picture->store_index);
}

}  // namespace

AvcDpbEntry* avcdec_entry_of_store(AvcContext* ctx, uint32_t store) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    if (buffer->entries[i].frame->store_index == store) return &buffer->entries[i];
  }
  return nullptr;
}

void avcdec_remove_unused_entries(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  for (uint32_t i = buffer->count; i-- > 0;) {
    const AvcDpbEntry& entry = buffer->entries[i];
    if (entry.output_done && entry.reference == 0 && int32_t(entry.frame->store_index) != buffer->last_field_store) {
      remove_entry(ctx, i);
    }
  }
}

void avcdec_flush_dpb(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  for (uint32_t i = 0; i < buffer->count; ++i) buffer->entries[i].reference = buffer->entries[i].long_term = 0;
  buffer->last_field_store = -1;
  while (output_one(ctx)) {
  }
  avcdec_remove_unused_entries(ctx);
  buffer->last_output_poc = kAvcNoPoc;
}

void avcdec_drop_dpb(AvcContext* ctx) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  buffer->last_field_store = -1;
  while (buffer->count > 0) remove_entry(ctx, buffer->count - 1);
  buffer->last_output_poc = kAvcNoPoc;
}

void avcdec_store_picture(AvcContext* ctx, AvcPictureRecord* picture) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  bool second_field =
      picture->structure != kAvcStructFrame && buffer->last_field_store == int32_t(picture->store_index);
  if (!second_field) finish_last_field(ctx);
  mark(ctx, picture, second_field);
  if (second_field) {
    // Operation 5 or an IDR flush may have emptied the first field's entry.
    AvcDpbEntry* entry = avcdec_entry_of_store(ctx, picture->store_index);
    if (entry != nullptr) {
      pair_second_field(ctx, entry, picture);
      avcdec_remove_unused_entries(ctx);
      return;
    }
    buffer->last_field_store = -1;
  }
  make_room_for_reference(ctx, picture);
  avcdec_remove_unused_entries(ctx);
  if (ctx->poc_order) {
    store_in_poc_order(ctx, picture);
  } else {
    store_in_decoding_order(ctx, picture);
  }
  avcdec_remove_unused_entries(ctx);
}
