// Motion-adaptive line filter of the field-pair frame output. One call builds
// output rows 2k and 2k + 1 of a frame coded as two fields from the current
// rows 2k .. 2k + 3 (top, bottom, next top, next bottom), the same rows of the
// previous frame and the motion counters of line pair k.
//
// For every pixel pair (x, x + 1), x even: a pair whose 2x2 sums of both fields
// stayed within the threshold (40 in flat areas, 130 where any gradient sum
// reaches 45) counts one more still picture, up to 3; a moving pair resets its
// counter to 0. Pairs still for three pictures take the bottom line averaged
// with the previous bottom line; all others interpolate the bottom line from
// the top lines along the best of three directions (ties: vertical, then the
// anti-diagonal). Row 2k, and the two pixels at each end of row 2k + 1, are the
// top line itself.
//
// Rows are `stride` bytes apart; only bytes 0 .. stride - 1 of the four input
// rows are read. The counter of a pair lives in its first byte; both bytes are
// written whenever the counter changes.
#pragma once
#include <cstdint>

#include "avcdec/recon/dsp.h"

// Slot 26, plain form.
void avcdec_field_line_filter(uint8_t* counter_row, const uint8_t* previous_luma, const uint8_t* current_luma,
                              uint8_t* output_luma, int stride);

#if AVCDEC_HAVE_SSE2
// Slot 26, SSE2 form: eight pixel pairs at a time; same bytes as the plain form
// for every input and every stride.
void avcdec_field_line_filter_sse2(uint8_t* counter_row, const uint8_t* previous_luma, const uint8_t* current_luma,
                                   uint8_t* output_luma, int stride);
#endif
