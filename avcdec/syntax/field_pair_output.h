// Field-pair frame output (AVCDEC_FLAG_FIELD_PAIR_FRAME): pictures of
// interlaced streams are rebuilt into the context's output frame. A frame
// coded as two fields goes through the motion-adaptive line filter (kernel
// slot field_line_filter), which blends still areas with the previous frame
// and interpolates moving ones from the top field; a frame picture is copied
// unchanged and only ages the motion counters. The previous luma frame and the
// counters live in ctx->history and persist for the life of the context.
#pragma once
#include <cstdint>

struct AvcContext;
struct AvcPicture;

// Rewrites pic's plane pointers to the output frame. interlace_mode: 1 frame of
// an interlaced stream, 2 field pair. Does nothing without a history buffer or,
// for mode 2, without a line filter kernel in the table.
void avcdec_output_field_pair(AvcContext* ctx, AvcPicture* pic, uint32_t interlace_mode);
