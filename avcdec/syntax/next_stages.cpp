// Neutral placeholders for the entry points of next_stages.h: slices are parsed
// and accepted, no picture is started or returned. The picture buffer, lists,
// slice data and worker stages replace these definitions.
#include "avcdec/syntax/next_stages.h"

#include "avcdec/syntax/context.h"

bool avcdec_create_picture_state(AvcContext*) { return true; }
void avcdec_free_picture_state(AvcContext*) {}
void avcdec_reset_picture_state(AvcContext*) {}
int avcdec_start_picture(AvcContext*) { return 0; }
void avcdec_count_slice_bytes(AvcContext*, uint32_t) {}
int32_t avcdec_slice_data(AvcContext*) { return 0; }
void avcdec_wait_workers(AvcContext*) {}
int32_t avcdec_output_current_picture(AvcContext*, AvcPicture*) { return AVCDEC_NO_PICTURE; }
void avcdec_release_frame_store(AvcContext*, uint32_t) {}
