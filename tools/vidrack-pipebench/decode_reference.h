// The decoding share of the pipeline: each stream decoded once on this thread with the
// decoder the control uses (same configuration, no conversion, no display).
#pragma once
#include "stream_feed.h"

namespace pipebench {

struct DecodeReference {
  int frames = 0;          // pictures decoded
  double cpu_seconds = 0;  // this thread's CPU time for them
};

DecodeReference DecodeOnce(const Stream& stream);

}  // namespace pipebench
