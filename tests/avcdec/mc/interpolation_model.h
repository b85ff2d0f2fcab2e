// Luma and chroma sample interpolation written directly from H.264's
// equations (six-tap half samples, averaged quarter samples, bilinear chroma
// eighth samples). The kernels are checked against it.
//
// `at(x, y)` returns the integer reference sample at offset (x, y) from the
// integer position of the predicted sample. The model evaluates only the
// samples its position needs, so a sampler that flags reads outside the
// fetched area also checks that the area is large enough.
#pragma once
#include <algorithm>

namespace avcdec_test {

inline int clip1(int v) { return std::clamp(v, 0, 255); }

inline int tap6(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

template <class At>
int luma_model(const At& at, int x, int y, int x_frac, int y_frac) {
  // Unrounded half-sample sums: along a row (b1) and down a column (h1).
  auto b1 = [&](int u, int v) {
    return tap6(at(u - 2, v), at(u - 1, v), at(u, v), at(u + 1, v), at(u + 2, v), at(u + 3, v));
  };
  auto h1 = [&](int u, int v) {
    return tap6(at(u, v - 2), at(u, v - 1), at(u, v), at(u, v + 1), at(u, v + 2), at(u, v + 3));
  };
  auto G = [&] { return at(x, y); };
  auto H = [&] { return at(x + 1, y); };
  auto M = [&] { return at(x, y + 1); };
  auto b = [&] { return clip1((b1(x, y) + 16) >> 5); };
  auto h = [&] { return clip1((h1(x, y) + 16) >> 5); };
  auto s = [&] { return clip1((b1(x, y + 1) + 16) >> 5); };
  auto m = [&] { return clip1((h1(x + 1, y) + 16) >> 5); };
  // j from the column sums of the six columns around it.
  auto j = [&] {
    return clip1((tap6(h1(x - 2, y), h1(x - 1, y), h1(x, y), h1(x + 1, y), h1(x + 2, y), h1(x + 3, y)) + 512) >> 10);
  };
  auto avg = [](int u, int v) { return (u + v + 1) >> 1; };
  switch (x_frac * 4 + y_frac) {
    case 0: return G();
    case 1: return avg(G(), h());   // d
    case 2: return h();             // h
    case 3: return avg(M(), h());   // n
    case 4: return avg(G(), b());   // a
    case 5: return avg(b(), h());   // e
    case 6: return avg(h(), j());   // i
    case 7: return avg(h(), s());   // p
    case 8: return b();             // b
    case 9: return avg(b(), j());   // f
    case 10: return j();            // j
    case 11: return avg(j(), s());  // q
    case 12: return avg(H(), b());  // c
    case 13: return avg(b(), m());  // g
    case 14: return avg(j(), m());  // k
    default: return avg(m(), s());  // r
  }
}

template <class At>
int chroma_model(const At& at, int x, int y, int x_frac, int y_frac) {
  const int a = at(x, y);
  const int b = x_frac ? at(x + 1, y) : 0;
  const int c = y_frac ? at(x, y + 1) : 0;
  const int d = x_frac && y_frac ? at(x + 1, y + 1) : 0;
  return ((8 - x_frac) * (8 - y_frac) * a + x_frac * (8 - y_frac) * b + (8 - x_frac) * y_frac * c +
          x_frac * y_frac * d + 32) >> 6;
}

// Byte offset of luma prediction sample (x, y) of a macroblock in the work
// area: four 8x8 blocks of 64 bytes, 8 bytes per row.
inline int luma_prediction_offset(int x, int y) { return 64 * (2 * (y / 8) + x / 8) + 8 * (y % 8) + x % 8; }

}  // namespace avcdec_test
