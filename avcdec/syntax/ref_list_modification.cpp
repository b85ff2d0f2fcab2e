// List 0 modification: each command moves a short-term picture (by picture
// number difference) or a long-term picture (by LongTermPicNum) to the next
// index and removes its later copy. A command naming a picture that is not in
// the buffer is skipped.
#include <initializer_list>

#include "avcdec/syntax/picture_buffer.h"
#include "avcdec/syntax/ref_lists.h"

namespace {

// A top bit selects the top field view, and anything else selects the bottom field view.
AvcPictureRecord* field_view(AvcDpbEntry* entry, uint32_t bit) {
  return bit == kAvcTopBit ? entry->frame->top : entry->frame->bottom;
}

// In frame decoding this matches only whole frames whose both fields are referenced and whose
// long-term bits are all set or all clear. In field decoding it tests each referenced field of the
// requested kind against that field's own number. The first match in buffer order is returned.
AvcPictureRecord* find_picture(AvcContext* ctx, bool long_term, int64_t number) {
  AvcPictureBuffer* buffer = ctx->picture_buffer;
  const bool field = ctx->slice.structure != kAvcStructFrame;
  for (uint32_t i = 0; i < buffer->count; ++i) {
    AvcDpbEntry* entry = &buffer->entries[i];
    if (!field) {
      const bool frame_ok = entry->used == kAvcBothBits && entry->reference == kAvcBothBits &&
                            entry->long_term == (long_term ? kAvcBothBits : 0u);
      const int64_t value = long_term ? entry->frame->long_term_pic_num : entry->frame->pic_num;
      if (frame_ok && value == number) return entry->frame;
      continue;
    }
    for (uint32_t bit : {kAvcTopBit, kAvcBottomBit}) {
      if (!(entry->reference & bit) || ((entry->long_term & bit) != 0) != long_term) continue;
      const AvcPictureRecord* view = field_view(entry, bit);
      if ((long_term ? view->long_term_pic_num : view->pic_num) == number) return field_view(entry, bit);
    }
  }
  return nullptr;
}

// Shifts list[ref_idx..active-1] up one slot into list[active], puts the picture at ref_idx, then
// compacts the tail to drop its later copy. With active 3, [A,B,C] and ref_idx 0, placing C gives
// [C,A,B] in the first three slots.
void place(AvcPictureRecord** list, uint32_t active, uint32_t* ref_idx, AvcPictureRecord* picture) {
  for (uint32_t c = active; c > *ref_idx; --c) list[c] = list[c - 1];
  list[(*ref_idx)++] = picture;
  uint32_t n = *ref_idx;
  for (uint32_t c = *ref_idx; c <= active; ++c) {
    if (list[c] != picture) list[n++] = list[c];
  }
}

}  // namespace

void avcdec_modify_ref_list0(AvcContext* ctx) {
  const AvcSliceHeader& slice = ctx->slice;
  // Without the modification flag, the initial list stands unchanged.
  if (!slice.ref_pic_list_modification_flag[0]) return;
  const bool field = slice.structure != kAvcStructFrame;
  // A zero max_frame_num falls back to 16.
  const int64_t max_frame_num = ctx->active_sps.max_frame_num ? ctx->active_sps.max_frame_num : 16;
  const int64_t max_pic_num = field ? 2 * max_frame_num : max_frame_num;
  // In field decoding the current picture's number is 2 * frame_num + 1, matching the same-parity
  // numbering in avcdec_assign_pic_nums.
  const int64_t curr_pic_num = field ? 2 * int64_t(slice.frame_num) + 1 : int64_t(slice.frame_num);
  uint32_t active = slice.num_ref_idx_l0_active_minus1 + 1;
  // Capped to kAvcRefListSize - 1, so place() can use index active as its overflow slot.
  if (active > kAvcRefListSize - 1) active = kAvcRefListSize - 1;
  int64_t pred = curr_pic_num;
  uint32_t ref_idx = 0;
  // The number of commands read is capped at kAvcMaxRefListCommands.
  const uint32_t count = slice.ref_list_command_count[0] < kAvcMaxRefListCommands ? slice.ref_list_command_count[0]
                                                                                 : kAvcMaxRefListCommands;
  for (uint32_t i = 0; i < count && ref_idx < active; ++i) {
    const AvcRefListCommand& command = slice.ref_list_commands[0][i];
    const uint32_t idc = command.modification_of_pic_nums_idc;
    // idc 3 ends the commands, and any larger value stops processing the same way.
    if (idc > 2) break;
    AvcPictureRecord* picture = nullptr;
    if (idc < 2) {
      const int64_t diff = int64_t(command.abs_diff_pic_num_minus1) + 1;
      // Wraps modulo MaxPicNum. For example, with max_pic_num 16, pred 2 and diff 5, idc 0 gives 2
      // - 5 = -3, which wraps to 13.
      int64_t no_wrap = idc == 0 ? pred - diff : pred + diff;
      if (idc == 0 && no_wrap < 0) no_wrap += max_pic_num;
      if (idc == 1 && no_wrap >= max_pic_num) no_wrap -= max_pic_num;
      // A skipped command leaves pred unchanged.
      if (no_wrap < 0 || no_wrap >= max_pic_num) continue;  // a difference beyond any picture number
      pred = no_wrap;
      // A value above CurrPicNum belongs to an earlier wrap. With current number 2, the value 13
      // becomes -3, the pic_num that avcdec_assign_pic_nums gives frame_num 13 under max 16.
      picture = find_picture(ctx, false, no_wrap > curr_pic_num ? no_wrap - max_pic_num : no_wrap);
    } else {
      picture = find_picture(ctx, true, command.long_term_pic_num);
    }
    // A picture that is not found does not advance ref_idx, so the next command fills the same
    // index.
    if (picture != nullptr) place(ctx->ref_list0, active, &ref_idx, picture);
  }
}
