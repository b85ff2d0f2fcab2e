// Test helper: the field-pair line filter written literally from its rule,
// for comparison with the kernels and with the decoder's field-pair output.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fieldmodel {

// The rule as written: T0 is current row 2k; reads T0[-1] and T1[S] for the
// end pixels (the caller guarantees they exist), and then replaces those
// pixels by the top line.
inline void line_filter(uint8_t* c, const uint8_t* prev, const uint8_t* cur, uint8_t* out, int s) {
  const uint8_t *T0 = cur, *B0 = cur + s, *T1 = cur + 2 * s, *B1 = cur + 3 * s;
  const uint8_t *PT0 = prev, *PB0 = prev + s, *PT1 = prev + 2 * s, *PB1 = prev + 3 * s;
  uint8_t* O = out + s;
  auto g = [](const uint8_t* L, const uint8_t* M, int x) { return std::abs(L[x] - L[x + 1]) + std::abs(L[x] - M[x]); };
  auto sum = [](const uint8_t* L, const uint8_t* M, int x) { return L[x] + L[x + 1] + M[x] + M[x + 1]; };
  for (int x = 0; x + 1 < s; x += 2) {
    const bool textured = g(B0, B1, x) >= 45 || g(T0, T1, x) >= 45 || g(PB0, PB1, x) >= 45 || g(PT0, PT1, x) >= 45;
    const int t = textured ? 130 : 40;
    const int dB = std::abs(sum(B0, B1, x) - sum(PB0, PB1, x));
    const int dT = std::abs(sum(T0, T1, x) - sum(PT0, PT1, x));
    const bool still = dB < t && dT < t;
    if (still && c[x] >= 3) {
      O[x] = uint8_t((B0[x] + PB0[x] + 1) >> 1);
      O[x + 1] = uint8_t((B0[x + 1] + PB0[x + 1] + 1) >> 1);
      continue;
    }
    const uint8_t next = still ? uint8_t(c[x] + 1) : 0;
    c[x] = c[x + 1] = next;
    for (int p = x; p <= x + 1; ++p) {
      const int da = std::abs(T0[p - 1] - T1[p + 1]);
      const int dv = std::abs(T0[p] - T1[p]);
      const int db = std::abs(T0[p + 1] - T1[p - 1]);
      const int d = (da < dv && da < db) ? 1 : (db < dv ? -1 : 0);
      O[p] = uint8_t((T0[p - d] + T1[p + d] + 1) >> 1);
    }
  }
  O[0] = T0[0];
  O[1] = T0[1];
  O[s - 2] = T0[s - 2];
  O[s - 1] = T0[s - 1];
  std::memcpy(out, T0, size_t(s));
}

}  // namespace fieldmodel
