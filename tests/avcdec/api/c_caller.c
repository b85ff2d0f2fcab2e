// Drives the decoder from C through its public header alone.
#include "tests/avcdec/api/c_caller.h"

#include <string.h>

#include "avcdec/avcdec.h"

// Returns 1 only when the 100-byte block is non-NULL, 16-byte aligned and zero throughout. The
// loop stops at the first non-zero byte, and the free is reached even for NULL.
static int32_t aligned_and_zeroed(void) {
  enum { kBytes = 100 };
  unsigned char* block = (unsigned char*)avcdec_aligned_alloc(kBytes);
  int32_t good = block != NULL && ((uintptr_t)block % 16) == 0;
  for (int i = 0; good && i < kBytes; ++i) good = block[i] == 0;
  avcdec_aligned_free(block);
  return good;
}

CCallerResults avcdec_c_caller_run(const uint8_t* stream, uint32_t size) {
  CCallerResults results;
  // Zeroing first leaves every field of a step that is not reached at 0, for example width and
  // height when decoding fails.
  memset(&results, 0, sizeof results);
  results.aligned_zeroed = aligned_and_zeroed();

  AvcConfig config;
  // Config members not set below hold 0.
  memset(&config, 0, sizeof config);
  config.max_width_mbs = 11;
  config.max_height_mbs = 9;
  config.ref_frames = 2;
  config.flags = 0;
  AvcContext* context = avcdec_create(&config);
  results.created = context != NULL;
  // If creation fails, only aligned_zeroed is filled and created stays 0.
  if (context == NULL) return results;

  AvcPicture picture;
  memset(&picture, 0, sizeof picture);
  // The three calls store their return codes: one with a NULL context, one with NULL data and the
  // real size, and a release before any picture exists.
  results.no_context = avcdec_decode(NULL, stream, size, 0, 0, &picture, 1);
  results.no_data = avcdec_decode(context, NULL, size, 0, 0, &picture, 1);
  results.nothing_to_release = avcdec_release_output(context, &picture);

  // The picture is cleared again because the NULL-data call writes to it.
  memset(&picture, 0, sizeof picture);
  results.decoded = avcdec_decode(context, stream, size, 0, 0, &picture, 1);
  if (results.decoded == AVCDEC_OK) {
    results.width = picture.width;
    results.height = picture.height;
    results.luma_stride = picture.luma_stride;
    results.chroma_stride = picture.chroma_stride;
    results.idr = picture.idr;
    // -1 marks a missing plane, a value that no sample byte can take.
    results.first_luma = picture.y != NULL ? picture.y[0] : -1;
    results.first_cb = picture.cb != NULL ? picture.cb[0] : -1;
  }
  avcdec_destroy(context);
  return results;
}
