// Runs one whole-stream case: makes or finds its stream, decodes it as the case
// says and checks every picture against the case's oracle.
#pragma once
#include "tests/avcdec/streams/stream_cases.h"

namespace streamtest {

// The reference tools the case needs (x264, ffmpeg).
std::vector<std::string> required_tools(const StreamCase& c);

void run_stream_case(const StreamCase& c);

}  // namespace streamtest
