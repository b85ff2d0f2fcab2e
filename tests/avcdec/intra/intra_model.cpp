/*
 * Intra predictions are computed here straight from the equations, as a reference for the kernels.
 * For a 4x4 or 8x8 block, gather builds a table of neighbour samples with their availability,
 * using the Neighbourhood flags outside the macroblock and decoding order inside it. Missing
 * top-right samples are then replaced, and 8x8 blocks are also smoothed by filter8x8. dc or
 * directional turns that table into the block, and a result is returned only when the mode's
 * samples are present. The 16x16 and chroma predictions read the Neighbourhood directly. Callers
 * must write each reconstructed block back into the Neighbourhood before predicting the next one.
 */
#include "tests/avcdec/intra/intra_model.h"

#include <algorithm>

namespace intra_model {
namespace {

// Decoding-order index of the 4x4 block holding (x, y). For example, (12, 4) gives 0 + 4 + 2 + 1 =
// 7.
int block4x4_index(int x, int y) { return 8 * (y / 8) + 4 * (x / 8) + 2 * ((y % 8) / 4) + ((x % 8) / 4); }
int block8x8_index(int x, int y) { return 2 * (y / 8) + x / 8; }

// Availability of luma sample (x, y) relative to the macroblock for a block that is
// decoded as number `current` in a partition of `size` x `size` blocks.
bool luma_available(const Neighbourhood& n, int x, int y, int current, int size) {
  // Rows below the macroblock are never available. Above the macroblock, x can reach 23 because
  // the top-right run is 8 samples wide.
  if (y > 15 || x > 23) return false;
  if (x >= 0 && x < 16 && y >= 0) {
    // Inside the macroblock, a sample is available only if its block was decoded earlier. For
    // example, for block 3 the sample (8, 3) lies in block 4 and is unavailable.
    const int index = size == 4 ? block4x4_index(x, y) : block8x8_index(x, y);
    return index < current;
  }
  if (x < 0 && y < 0) return n.above_left;
  if (x < 0) return n.left;
  if (y < 0) return x < 16 ? n.above : n.above_right;
  return false;  // right of the macroblock, inside its rows: not decoded yet
}

// Samples p[x, y] of one block with their availability, x, y = -1..2N-1 (N = 4 or 8).
struct Samples {
  // Offsets of +1 let x and y run from -1 to 15. An 8x8 block needs a top row up to x = 15.
  int value[17][17] = {};
  bool available[17][17] = {};
  int p(int x, int y) const { return value[y + 1][x + 1]; }
  bool has(int x, int y) const { return available[y + 1][x + 1]; }
  void set(int x, int y, int v, bool a) {
    value[y + 1][x + 1] = v;
    available[y + 1][x + 1] = a;
  }
};

// The top row spans 2N samples, and unavailable top samples are stored as 0. Left and corner
// values are copied even when unavailable, with only the flag recording it.
Samples gather(const Neighbourhood& n, int x0, int y0, int size, int current) {
  Samples s;
  s.set(-1, -1, n.at(x0 - 1, y0 - 1), luma_available(n, x0 - 1, y0 - 1, current, size));
  for (int i = 0; i < size; ++i) s.set(-1, i, n.at(x0 - 1, y0 + i), luma_available(n, x0 - 1, y0 + i, current, size));
  for (int i = 0; i < 2 * size; ++i) {
    const bool a = luma_available(n, x0 + i, y0 - 1, current, size);
    s.set(i, -1, a ? n.at(x0 + i, y0 - 1) : 0, a);
  }
  // Unavailable top-right samples are replaced by p[N - 1, -1] when that one is available.
  if (!s.has(size, -1) && s.has(size - 1, -1)) {
    // After this replacement the full 2N-wide top row counts as available whenever its first N
    // samples are.
    for (int i = size; i < 2 * size; ++i) s.set(i, -1, s.p(size - 1, -1), true);
  }
  return s;
}

// True only when all of the first count samples are present.
bool top_available(const Samples& s, int count) {
  for (int i = 0; i < count; ++i) {
    if (!s.has(i, -1)) return false;
  }
  return true;
}

bool left_available(const Samples& s, int count) {
  for (int i = 0; i < count; ++i) {
    if (!s.has(-1, i)) return false;
  }
  return true;
}

// A rounded 1-2-1 filter. For example, f3(10, 20, 30) = (10 + 40 + 30 + 2) >> 2 = 20.
int f3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

// Directional modes 0, 1 and 3..8 of an N x N block from samples p (filtered for 8x8).
template <int N>
std::optional<std::array<int, N * N>> directional(const Samples& s, int mode) {
  auto p = [&](int x, int y) { return s.p(x, y); };
  const bool top = top_available(s, N);
  const bool top_wide = top_available(s, 2 * N);
  const bool left = left_available(s, N);
  const bool corner = s.has(-1, -1);
  std::array<int, N * N> out{};
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      int v = 0;
      switch (mode) {
        case 0:  // vertical
          if (!top) return std::nullopt;
          v = p(x, -1);
          break;
        case 1:  // horizontal
          if (!left) return std::nullopt;
          v = p(-1, y);
          break;
        case 3:  // diagonal down left
          if (!top_wide) return std::nullopt;
          // The bottom-right sample of diagonal down left would need p[2N, -1], so it weights the
          // last top sample three times instead.
          v = (x == N - 1 && y == N - 1) ? (p(2 * N - 2, -1) + 3 * p(2 * N - 1, -1) + 2) >> 2
                                         : f3(p(x + y, -1), p(x + y + 1, -1), p(x + y + 2, -1));
          break;
        case 4:  // diagonal down right
          if (!top || !left || !corner) return std::nullopt;
          if (x > y) v = f3(p(x - y - 2, -1), p(x - y - 1, -1), p(x - y, -1));
          else if (x < y) v = f3(p(-1, y - x - 2), p(-1, y - x - 1), p(-1, y - x));
          else v = f3(p(0, -1), p(-1, -1), p(-1, 0));
          break;
        case 5: {  // vertical right
          if (!top || !left || !corner) return std::nullopt;
          // Even z values average two top samples, odd positive values filter three, z = -1
          // straddles the corner, and smaller z values walk down the left column.
          const int z = 2 * x - y;
          if (z >= 0 && z % 2 == 0) v = (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
          else if (z >= 0) v = f3(p(x - (y >> 1) - 2, -1), p(x - (y >> 1) - 1, -1), p(x - (y >> 1), -1));
          else if (z == -1) v = f3(p(-1, 0), p(-1, -1), p(0, -1));
          else v = f3(p(-1, y - 2 * x - 1), p(-1, y - 2 * x - 2), p(-1, y - 2 * x - 3));
          break;
        }
        case 6: {  // horizontal down
          if (!top || !left || !corner) return std::nullopt;
          const int z = 2 * y - x;
          if (z >= 0 && z % 2 == 0) v = (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
          else if (z >= 0) v = f3(p(-1, y - (x >> 1) - 2), p(-1, y - (x >> 1) - 1), p(-1, y - (x >> 1)));
          else if (z == -1) v = f3(p(-1, 0), p(-1, -1), p(0, -1));
          else v = f3(p(x - 2 * y - 1, -1), p(x - 2 * y - 2, -1), p(x - 2 * y - 3, -1));
          break;
        }
        case 7:  // vertical left
          if (!top_wide) return std::nullopt;
          v = y % 2 == 0 ? (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1
                         : f3(p(x + (y >> 1), -1), p(x + (y >> 1) + 1, -1), p(x + (y >> 1) + 2, -1));
          break;
        case 8: {  // horizontal up
          if (!left) return std::nullopt;
          const int z = x + 2 * y;
          // Beyond z = 2N − 3 every sample copies p[-1, N − 1]. For N = 4 that covers z = 6 and 7.
          const int last = 2 * N - 3;
          if (z < last && z % 2 == 0) v = (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
          else if (z < last) v = f3(p(-1, y + (x >> 1)), p(-1, y + (x >> 1) + 1), p(-1, y + (x >> 1) + 2));
          else if (z == last) v = (p(-1, N - 2) + 3 * p(-1, N - 1) + 2) >> 2;
          else v = p(-1, N - 1);
          break;
        }
        default:
          return std::nullopt;
      }
      out[y * N + x] = v;
    }
  }
  return out;
}

template <int N>
std::array<int, N * N> flat(int v) {
  std::array<int, N * N> out;
  out.fill(v);
  return out;
}

// DC of an N x N block: shift = log2(N) + 1 with both sides, log2(N) with one.
template <int N>
std::array<int, N * N> dc(const Samples& s) {
  const int log2n = N == 4 ? 2 : 3;
  const bool top = top_available(s, N);
  const bool left = left_available(s, N);
  int sum_top = 0;
  int sum_left = 0;
  for (int i = 0; i < N; ++i) {
    sum_top += s.p(i, -1);
    sum_left += s.p(-1, i);
  }
  if (top && left) return flat<N>((sum_top + sum_left + N) >> (log2n + 1));
  if (left) return flat<N>((sum_left + N / 2) >> log2n);
  if (top) return flat<N>((sum_top + N / 2) >> log2n);
  return flat<N>(128);
}

// Reference sample filtering of 8x8 prediction (clause 8.3.2.2.1).
Samples filter8x8(const Samples& s) {
  Samples f = s;
  auto p = [&](int x, int y) { return s.p(x, y); };
  // Filtering needs all 16 top samples, which gather provides whenever the first 8 are present.
  if (top_available(s, 16)) {
    f.set(0, -1, s.has(-1, -1) ? f3(p(-1, -1), p(0, -1), p(1, -1)) : (3 * p(0, -1) + p(1, -1) + 2) >> 2, true);
    for (int x = 1; x < 15; ++x) f.set(x, -1, f3(p(x - 1, -1), p(x, -1), p(x + 1, -1)), true);
    f.set(15, -1, (p(14, -1) + 3 * p(15, -1) + 2) >> 2, true);
  }
  if (s.has(-1, -1)) {
    int v;
    if (!s.has(0, -1) || !s.has(-1, 0)) {
      if (s.has(0, -1)) v = (3 * p(-1, -1) + p(0, -1) + 2) >> 2;
      else if (s.has(-1, 0)) v = (3 * p(-1, -1) + p(-1, 0) + 2) >> 2;
      else v = p(-1, -1);
    } else {
      v = f3(p(0, -1), p(-1, -1), p(-1, 0));
    }
    f.set(-1, -1, v, true);
  }
  if (left_available(s, 8)) {
    f.set(-1, 0, s.has(-1, -1) ? f3(p(-1, -1), p(-1, 0), p(-1, 1)) : (3 * p(-1, 0) + p(-1, 1) + 2) >> 2, true);
    for (int y = 1; y < 7; ++y) f.set(-1, y, f3(p(-1, y - 1), p(-1, y), p(-1, y + 1)), true);
    f.set(-1, 7, (p(-1, 6) + 3 * p(-1, 7) + 2) >> 2, true);
  }
  return f;
}

}  // namespace

// Samples are 8-bit.
int clip1(int v) { return std::clamp(v, 0, 255); }

// block is both the raster source of the origin and the decoding-order index used for
// availability.
std::optional<Block4x4> predict4x4(const Neighbourhood& n, int block, int mode) {
  const int x0 = 8 * ((block >> 2) & 1) + 4 * (block & 1);
  const int y0 = 8 * (block >> 3) + 4 * ((block >> 1) & 1);
  const Samples s = gather(n, x0, y0, 4, block);
  if (mode == 2) return dc<4>(s);
  return directional<4>(s, mode);
}

// DC is also taken over the filtered samples.
std::optional<Block8x8> predict8x8(const Neighbourhood& n, int block, int mode) {
  const Samples f = filter8x8(gather(n, 8 * (block & 1), 8 * (block >> 1), 8, block));
  if (mode == 2) return dc<8>(f);
  return directional<8>(f, mode);
}

// The DC and plane sums are computed even from absent neighbours, but only a mode whose flags
// allow it uses them. The DC mode never returns nothing. Plane needs the left, above and
// above-left neighbours. When i = 7, at(6 − i, −1) is the corner sample.
std::optional<std::array<int, 256>> predict16x16(const Neighbourhood& n, int mode) {
  std::array<int, 256> out{};
  int sum_top = 0;
  int sum_left = 0;
  for (int i = 0; i < 16; ++i) {
    sum_top += n.at(i, -1);
    sum_left += n.at(-1, i);
  }
  int dc = 128;
  if (n.above && n.left) dc = (sum_top + sum_left + 16) >> 5;
  else if (n.left) dc = (sum_left + 8) >> 4;
  else if (n.above) dc = (sum_top + 8) >> 4;
  int h = 0;
  int v = 0;
  for (int i = 0; i <= 7; ++i) {
    h += (i + 1) * (n.at(8 + i, -1) - n.at(6 - i, -1));
    v += (i + 1) * (n.at(-1, 8 + i) - n.at(-1, 6 - i));
  }
  const int a = 16 * (n.at(-1, 15) + n.at(15, -1));
  const int b = (5 * h + 32) >> 6;
  const int c = (5 * v + 32) >> 6;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int& o = out[y * 16 + x];
      switch (mode) {
        case 0:
          if (!n.above) return std::nullopt;
          o = n.at(x, -1);
          break;
        case 1:
          if (!n.left) return std::nullopt;
          o = n.at(-1, y);
          break;
        case 2:
          o = dc;
          break;
        default:
          if (!n.above || !n.left || !n.above_left) return std::nullopt;
          o = clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
      }
    }
  }
  return out;
}

// Chroma numbers its modes differently: 0 is DC, 1 horizontal, 2 vertical and 3 plane. In DC mode,
// the top-left and bottom-right 4x4 blocks use both sides. The top-right block prefers the top and
// the bottom-left block prefers the left, each falling back to the other side and then to 128.
std::optional<Block8x8> predict_chroma(const Neighbourhood& n, int component, int mode) {
  auto p = [&](int x, int y) { return n.chroma[component][y + 1][x + 1]; };
  Block8x8 out{};
  if (mode == 0) {
    for (int chroma4x4 = 0; chroma4x4 < 4; ++chroma4x4) {
      const int xo = 4 * (chroma4x4 & 1);
      const int yo = 4 * (chroma4x4 >> 1);
      int sum_top = 0;
      int sum_left = 0;
      for (int i = 0; i < 4; ++i) {
        sum_top += p(xo + i, -1);
        sum_left += p(-1, yo + i);
      }
      const bool top = n.above;
      const bool left = n.left;
      int v = 128;
      if ((xo == 0 && yo == 0) || (xo > 0 && yo > 0)) {
        if (top && left) v = (sum_top + sum_left + 4) >> 3;
        else if (left) v = (sum_left + 2) >> 2;
        else if (top) v = (sum_top + 2) >> 2;
      } else if (xo > 0) {
        if (top) v = (sum_top + 2) >> 2;
        else if (left) v = (sum_left + 2) >> 2;
      } else {
        if (left) v = (sum_left + 2) >> 2;
        else if (top) v = (sum_top + 2) >> 2;
      }
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) out[(yo + y) * 8 + xo + x] = v;
      }
    }
    return out;
  }
  if (mode == 1 && !n.left) return std::nullopt;
  if (mode == 2 && !n.above) return std::nullopt;
  if (mode == 3 && (!n.left || !n.above || !n.above_left)) return std::nullopt;
  int h = 0;
  int v = 0;
  for (int i = 0; i <= 3; ++i) {
    h += (i + 1) * (p(4 + i, -1) - p(2 - i, -1));
    v += (i + 1) * (p(-1, 4 + i) - p(-1, 2 - i));
  }
  const int a = 16 * (p(-1, 7) + p(7, -1));
  // An 8x8 chroma block scales the gradients by 34 rather than the 16x16 factor of 5, and centres
  // the plane on (3, 3).
  const int b = (34 * h + 32) >> 6;
  const int c = (34 * v + 32) >> 6;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      int& o = out[y * 8 + x];
      if (mode == 1) o = p(-1, y);
      else if (mode == 2) o = p(x, -1);
      else o = clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
    }
  }
  return out;
}

}  // namespace intra_model
