// Plain forms of the deblocking edge filters, one line at a time.
#include "avcdec/recon/deblock_edge.h"

#include <algorithm>
#include <cstdlib>

#include "avcdec/recon/deblock_tables.inc"

namespace {

int clip3(int low, int high, int v) { return std::min(std::max(v, low), high); }
uint8_t clip1(int v) { return static_cast<uint8_t>(clip3(0, 255, v)); }

// The threshold byte of a line: segment j of a luma edge is lines 4j..4j + 3,
// of a chroma edge lines 2j and 2j + 1.
uint8_t segment_byte(uint32_t word, int line, int lines_per_segment) {
  return static_cast<uint8_t>(word >> (8 * (line / lines_per_segment)));
}

// The line test shared by every kernel. An alpha of 0 makes the first comparison false, so the
// line is left untouched.
bool edge_active(int p1, int p0, int q0, int q1, int alpha, int beta) {
  return std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta;
}

// Worked example: p1 = p0 = 100 and q0 = q1 = 108 give (32 - 8 + 4) >> 3 = 3 before the clip to
// tC. The shift is arithmetic, so negative sums round toward minus infinity.
int normal_delta(int p1, int p0, int q0, int q1, int tc) {
  return clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
}

// p1 and p0 are rows 0 and 8 of the p block, and q1 lies q_step bytes past q0. tc0[k >> 1] is the
// byte of line k's segment, and tC is tC0 + 1 for chroma.
void chroma_normal_plane(uint8_t* p, uint8_t* q, uint32_t alpha_word, int beta, const uint8_t* tc0, int q_step) {
  beta &= 0xFF;
  for (int k = 0; k < 8; ++k) {
    const int p1 = p[k], p0 = p[8 + k], q0 = q[k], q1 = q[q_step + k];
    if (!edge_active(p1, p0, q0, q1, segment_byte(alpha_word, k, 2), beta)) continue;
    const int delta = normal_delta(p1, p0, q0, q1, tc0[k >> 1] + 1);
    p[8 + k] = clip1(p0 + delta);
    q[k] = clip1(q0 - delta);
  }
}

// Only p0 and q0 change. Each is a weighted average with weights summing to 4, so the cast loses
// nothing and no clip is needed.
void chroma_strong_plane(uint8_t* p, uint8_t* q, int alpha, int beta) {
  alpha &= 0xFF;
  beta &= 0xFF;
  for (int k = 0; k < 8; ++k) {
    const int p1 = p[k], p0 = p[8 + k], q0 = q[k], q1 = q[8 + k];
    if (!edge_active(p1, p0, q0, q1, alpha, beta)) continue;
    p[8 + k] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    q[k] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

}  // namespace

// Line k of each half is column k. The p rows p2, p1, p0 sit at offsets 8, 16, 24, and the q rows
// q0, q1, q2 at 0, 8, 16.
void avcdec_deblock_luma_normal(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second,
                                uint32_t alpha_word, int beta, const uint8_t* tc0) {
  beta &= 0xFF;
  for (int line = 0; line < 16; ++line) {
    const int k = line & 7;
    uint8_t* p = (line < 8 ? p_first : p_second) + k;
    uint8_t* q = (line < 8 ? q_first : q_second) + k;
    const int p2 = p[8], p1 = p[16], p0 = p[24];
    const int q0 = q[0], q1 = q[8], q2 = q[16];
    if (!edge_active(p1, p0, q0, q1, segment_byte(alpha_word, line, 4), beta)) continue;
    const int c0 = tc0[line >> 2];
    const bool ap = std::abs(p2 - p0) < beta;
    const bool aq = std::abs(q2 - q0) < beta;
    // tC grows by one for each side whose outer step is small: c0 = 2 with ap true and aq false
    // gives 3.
    const int delta = normal_delta(p1, p0, q0, q1, c0 + ap + aq);
    p[24] = clip1(p0 + delta);
    q[0] = clip1(q0 - delta);
    const int average = (p0 + q0 + 1) >> 1;
    // The value added equals floor((p2 + average) / 2) - p1, clipped to plus or minus c0 (not tC).
    // The result therefore lies between p1 and that average, and the byte cast is exact.
    if (ap) p[16] = static_cast<uint8_t>(p1 + clip3(-c0, c0, (p2 + average - 2 * p1) >> 1));
    if (aq) q[8] = static_cast<uint8_t>(q1 + clip3(-c0, c0, (q2 + average - 2 * q1) >> 1));
  }
}

void avcdec_deblock_luma_strong(uint8_t* p_first, uint8_t* q_first, uint8_t* p_second, uint8_t* q_second, int alpha,
                                int beta) {
  alpha &= 0xFF;
  beta &= 0xFF;
  for (int line = 0; line < 16; ++line) {
    const int k = line & 7;
    uint8_t* p = (line < 8 ? p_first : p_second) + k;
    uint8_t* q = (line < 8 ? q_first : q_second) + k;
    const int p3 = p[0], p2 = p[8], p1 = p[16], p0 = p[24];
    const int q0 = q[0], q1 = q[8], q2 = q[16], q3 = q[24];
    if (!edge_active(p1, p0, q0, q1, alpha, beta)) continue;
    // With alpha 40 the step must be below (40 >> 2) + 2 = 12.
    const bool small_step = std::abs(p0 - q0) < (alpha >> 2) + 2;
    // Each side chooses on its own. Three samples change only when the step is small and that side
    // is flat; otherwise only p0 takes the 3-tap average.
    if (small_step && std::abs(p2 - p0) < beta) {
      p[24] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      p[16] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      p[8] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      p[24] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (small_step && std::abs(q2 - q0) < beta) {
      q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      q[8] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      q[16] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

// One tc0 array of 8 bytes serves both calls: Cb reads bytes 0..3 and Cr bytes 4..7.
void avcdec_deblock_chroma_normal(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q, uint32_t cb_alpha_word,
                                  int cb_beta, uint32_t cr_alpha_word, int cr_beta, const uint8_t* tc0, int q_step) {
  chroma_normal_plane(cb_p, cb_q, cb_alpha_word, cb_beta, tc0, q_step);
  chroma_normal_plane(cr_p, cr_q, cr_alpha_word, cr_beta, tc0 + 4, q_step);
}

void avcdec_deblock_chroma_strong(uint8_t* cb_p, uint8_t* cb_q, uint8_t* cr_p, uint8_t* cr_q, int cb_alpha,
                                  int cb_beta, int cr_alpha, int cr_beta) {
  chroma_strong_plane(cb_p, cb_q, cb_alpha, cb_beta);
  chroma_strong_plane(cr_p, cr_q, cr_alpha, cr_beta);
}
