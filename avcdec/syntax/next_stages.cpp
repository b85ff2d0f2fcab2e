// Neutral placeholders for the entry points of next_stages.h: slices are parsed
// and accepted, no picture is started or returned. The picture buffer, lists,
// slice data and worker stages replace these definitions.
#include "avcdec/syntax/next_stages.h"

#include "avcdec/syntax/context.h"

void avcdec_wait_workers(AvcContext*) {}
