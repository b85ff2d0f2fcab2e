// List 0 initialisation for P slices: frames by descending PicNum then
// long-term frames by ascending LongTermPicNum; fields from the frames ordered
// the same way, alternating parities starting with the current one.
#include <algorithm>
#include <cstdio>

#include "avcdec/syntax/picture_buffer.h"
#include "avcdec/syntax/ref_lists.h"
#include "avcdec/syntax/result_codes.h"

namespace {

// One slot of ref_list0 is held back from initialisation because place() in the modification step
// shifts entries up to index active, which may be kAvcRefListSize - 1.
constexpr uint32_t kListLimit = kAvcRefListSize - 1;  // one spare slot for modification

// Appends views to a caller-owned array and silently drops any view past kListLimit, so count
// never exceeds kListLimit.
struct ListBuilder {
  AvcPictureRecord** list;
  uint32_t count;
  void add(AvcPictureRecord* view) {
    if (count < kListLimit) list[count++] = view;
  }
};

// Gathers pointers to the buffer entries the predicate accepts, in buffer order. `out` needs room
// for buffer->count pointers, which callers size as kAvcDpbEntries.
uint32_t collect(AvcPictureBuffer* buffer, AvcDpbEntry** out, bool (*wanted)(const AvcDpbEntry&)) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    if (wanted(buffer->entries[i])) out[n++] = &buffer->entries[i];
  }
  return n;
}

// A whole short-term frame needs both fields used and referenced and neither field long-term. A
// frame with exactly one long-term field passes neither this test nor long_term_frame.
bool short_term_frame(const AvcDpbEntry& e) {
  return e.used == kAvcBothBits && e.reference == kAvcBothBits && e.long_term == 0;
}
bool long_term_frame(const AvcDpbEntry& e) { return e.reference == kAvcBothBits && e.long_term == kAvcBothBits; }
// True when at least one field is a short-term reference, so a frame with one short-term field
// still takes part in field lists.
bool has_short_term_field(const AvcDpbEntry& e) { return (e.reference & ~e.long_term) != 0; }
bool has_long_term_field(const AvcDpbEntry& e) { return e.long_term != 0; }

void init_frames(AvcPictureBuffer* buffer, ListBuilder* list) {
  AvcDpbEntry* entries[kAvcDpbEntries];
  uint32_t n = collect(buffer, entries, short_term_frame);
  // Sorts by descending pic_num, which avcdec_assign_pic_nums sets before this runs. With
  // frame_num 5 and max 16, entries with frame_num 4 and 14 get 4 and -2, so 4 comes first.
  std::sort(entries, entries + n, [](const AvcDpbEntry* a, const AvcDpbEntry* b) { return a->frame->pic_num > b->frame->pic_num; });
  for (uint32_t i = 0; i < n; ++i) list->add(entries[i]->frame);
  n = collect(buffer, entries, long_term_frame);
  // Long-term frames follow all short-term ones, in ascending LongTermPicNum.
  std::sort(entries, entries + n, [](const AvcDpbEntry* a, const AvcDpbEntry* b) {
    return a->frame->long_term_pic_num < b->frame->long_term_pic_num;
  });
  for (uint32_t i = 0; i < n; ++i) list->add(entries[i]->frame);
}

// Takes fields from the ordered frames, alternating parities from `parity`;
// when one parity runs out the rest of the other follows in order.
void alternate_fields(AvcDpbEntry** entries, uint32_t n, uint32_t parity, bool long_term, ListBuilder* list) {
  // A field qualifies when its parity bit is long-term, for the long-term pass, or when it is
  // referenced and not long-term, for the short-term pass.
  auto usable = [long_term](const AvcDpbEntry* e, uint32_t bit) {
    return long_term ? (e->long_term & bit) != 0 : ((e->reference & bit) && !(e->long_term & bit));
  };
  auto next = [&](uint32_t from, uint32_t bit) {
    while (from < n && !usable(entries[from], bit)) ++from;
    return from;
  };
  // With parity top, other is the bottom bit, and the reverse.
  const uint32_t other = kAvcBothBits & ~parity;
  uint32_t same_pos = next(0, parity);
  uint32_t other_pos = next(0, other);
  bool same_turn = true;
  while (same_pos < n || other_pos < n) {
    // Each parity takes its turn if it still has a field, and otherwise the remaining parity fills
    // the slot. For entries A (both fields), B (top) and C (top) with parity top, the order is
    // A.top, A.bottom, B.top, C.top.
    const bool take_same = same_turn ? same_pos < n : other_pos >= n;
    if (take_same) {
      list->add(parity == kAvcTopBit ? entries[same_pos]->frame->top : entries[same_pos]->frame->bottom);
      same_pos = next(same_pos + 1, parity);
    } else {
      list->add(other == kAvcTopBit ? entries[other_pos]->frame->top : entries[other_pos]->frame->bottom);
      other_pos = next(other_pos + 1, other);
    }
    same_turn = !same_turn;
  }
}

void init_fields(AvcPictureBuffer* buffer, uint32_t parity, ListBuilder* list) {
  AvcDpbEntry* entries[kAvcDpbEntries];
  uint32_t n = collect(buffer, entries, has_short_term_field);
  // Fields are ranked by their frame's FrameNumWrap rather than by each field's pic_num, so both
  // fields of one frame share a rank.
  std::sort(entries, entries + n, [](const AvcDpbEntry* a, const AvcDpbEntry* b) { return a->frame_num_wrap > b->frame_num_wrap; });
  alternate_fields(entries, n, parity, false, list);
  n = collect(buffer, entries, has_long_term_field);
  std::sort(entries, entries + n, [](const AvcDpbEntry* a, const AvcDpbEntry* b) {
    // Long-term fields are ranked by their frame's LongTermFrameIdx, ascending.
    return a->long_term_frame_idx < b->long_term_frame_idx;
  });
  alternate_fields(entries, n, parity, true, list);
}

void clear_lists(AvcContext* ctx) {
  // Both lists are nulled and both lengths zeroed, so a later failure leaves no stale views
  // behind.
  for (uint32_t i = 0; i < kAvcRefListSize; ++i) ctx->ref_list0[i] = ctx->ref_list1[i] = nullptr;
  ctx->ref_list0_length = ctx->ref_list1_length = 0;
}

}  // namespace

uint32_t avcdec_init_ref_list0(AvcContext* ctx) {
  clear_lists(ctx);
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  const AvcSliceHeader& slice = ctx->slice;
  // Picture numbers must be current before any sort, because the comparators read pic_num,
  // long_term_pic_num and frame_num_wrap.
  avcdec_assign_pic_nums(ctx, slice.frame_num, slice.structure);
  ListBuilder list{ctx->ref_list0, 0};
  if (slice.structure == kAvcStructFrame) {
    init_frames(buffer, &list);
  } else {
    // The slice structure is passed straight in as the parity bit of the current field.
    init_fields(buffer, slice.structure, &list);
  }
  // When at least one reference was found, every unfilled slot repeats entry 0. With none found,
  // the list stays all null.
  for (uint32_t i = list.count; i < kAvcRefListSize && list.count > 0; ++i) ctx->ref_list0[i] = ctx->ref_list0[0];
  return list.count;
}

int32_t avcdec_build_ref_lists(AvcContext* ctx) {
  // A missing picture buffer is an error for every slice type.
  if (ctx->picture_buffer == nullptr) return AVCDEC_ERR_SLICE_REF_LISTS;
  // Slices other than P leave both lists empty and succeed.
  if (ctx->slice.slice_type != AVCDEC_SLICE_P) {
    clear_lists(ctx);
    return 0;
  }
  // A P slice with no current picture, or with no reference found, ends with cleared lists and an
  // error.
  if (ctx->current_picture == nullptr || avcdec_init_ref_list0(ctx) == 0) {
    clear_lists(ctx);
    return AVCDEC_ERR_SLICE_REF_LISTS;
  }
  avcdec_modify_ref_list0(ctx);
  // For example, num_ref_idx_l0_active_minus1 = 40 gives 41, which is cut to kListLimit.
  uint32_t active = ctx->slice.num_ref_idx_l0_active_minus1 + 1;
  if (active > kListLimit) active = kListLimit;
  // Entries past the active count repeat entry 0, undoing any tail the modification step left.
  for (uint32_t i = active; i < kAvcRefListSize; ++i) ctx->ref_list0[i] = ctx->ref_list0[0];
  // List 1 is filled with list 0's first entry even though its length stays 0.
  for (uint32_t i = 0; i < kAvcRefListSize; ++i) ctx->ref_list1[i] = ctx->ref_list0[0];
  ctx->ref_list0_length = active;
  ctx->ref_list1_length = 0;
  if (ctx->observer.on_ref_list) ctx->observer.on_ref_list(ctx->observer.user, ctx);
  return 0;
}

// Returns the number of characters written, or 0 when there is no output buffer.
uint32_t avcdec_describe_ref_list0(const AvcContext* ctx, char* out, uint32_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  out[0] = 0;
  uint32_t length = 0;
  for (uint32_t i = 0; i < ctx->ref_list0_length && i < kAvcRefListSize; ++i) {
    const AvcPictureRecord* view = ctx->ref_list0[i];
    if (view == nullptr) break;
    // Indexed by the low two structure bits: 1 gives T, 2 gives B, and 0 or 3 give F.
    static const char kParity[] = {'F', 'T', 'B', 'F'};
    // snprintf writes at most capacity - length bytes, including the terminator, and returns the
    // length the full item would have taken.
    const int written = std::snprintf(out + length, capacity - length, "%s%c%u/%c/%d", i ? " " : "",
                                      view->long_term ? 'L' : 'S',
                                      view->long_term ? view->long_term_frame_idx : view->frame_num,
                                      kParity[view->structure & 3], view->poc);
    if (written < 0) break;
    length += uint32_t(written);
    // A cut item pushes length to capacity or beyond. The buffer then holds capacity - 1
    // characters; for example, capacity 10 with a would-be length of 12 returns 9.
    if (length >= capacity) return capacity - 1;
  }
  return length;
}
