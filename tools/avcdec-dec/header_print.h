// Prints every parameter set and slice header field the decoder parsed, one
// "name = value" line each under a "SPS", "PPS" or "SLICE" line, using the
// syntax element names of the standard; after each P slice a "LIST0" line
// gives list 0 as S<frame_num>/<F|T|B>/<POC> and L<LongTermFrameIdx>/... items.
#pragma once
#include <cstdio>

struct AvcObserver;

// Installs the printing callbacks into `observer`, writing to `out`.
void install_header_printer(AvcObserver* observer, FILE* out);
