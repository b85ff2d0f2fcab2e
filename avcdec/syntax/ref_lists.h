// Reference picture list 0 of the current slice.
#pragma once
#include <cstdint>

struct AvcContext;
struct AvcPictureRecord;

// Builds list 0 of the slice in ctx->slice: initialisation for frames or fields,
// then the slice's modification commands. Fills ctx->ref_list0 (views; every
// position from the length up to 32 repeats the first entry, so an index past
// the references found conceals a lost picture) and ctx->ref_list0_length =
// num_ref_idx_l0_active_minus1 + 1; list 1 stays empty. I slices get empty
// lists. Reports the list to ctx->observer.on_ref_list. Returns 0, or
// AVCDEC_ERR_SLICE_REF_LISTS when a P slice has no reference picture at all.
int32_t avcdec_build_ref_lists(AvcContext* ctx);

// Initialisation only; returns the number of references found.
uint32_t avcdec_init_ref_list0(AvcContext* ctx);
// Applies the modification commands to the first num_ref_idx_l0_active entries.
void avcdec_modify_ref_list0(AvcContext* ctx);

// Writes list 0 as text, one item per entry separated by spaces:
// "S<frame_num>/<F|T|B>/<POC>" for short-term and "L<LongTermFrameIdx>/..." for
// long-term references. Returns the length written (without the terminating 0);
// the text is cut at `capacity` - 1 characters.
uint32_t avcdec_describe_ref_list0(const AvcContext* ctx, char* out, uint32_t capacity);
