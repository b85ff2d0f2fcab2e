// A caller of the decoder written in C (c_caller.c), so that the public header is compiled
// as C and its functions are reached by their unmangled names.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the C caller saw, copied out before it destroyed its context.
typedef struct CCallerResults {
  int32_t created;              // 1 when avcdec_create gave a context
  int32_t no_context;           // avcdec_decode with a NULL context
  int32_t no_data;              // avcdec_decode with NULL data
  int32_t nothing_to_release;   // avcdec_release_output before any picture
  int32_t decoded;              // avcdec_decode of the given stream
  int32_t width, height;        // of the decoded picture
  int32_t luma_stride, chroma_stride;
  int32_t idr;
  int32_t first_luma, first_cb; // the picture's first samples
  int32_t aligned_zeroed;       // 1 when avcdec_aligned_alloc gave a 16-byte aligned zero-filled block
} CCallerResults;

// Creates a decoder for 11 x 9 macroblocks, checks its arguments, decodes `stream` and
// destroys it again, all through the C interface.
CCallerResults avcdec_c_caller_run(const uint8_t* stream, uint32_t size);

#ifdef __cplusplus
}
#endif
