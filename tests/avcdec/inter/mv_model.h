// Motion-vector prediction of P macroblocks written from the standard's
// description in terms of sample positions: the neighbouring partitions A, B,
// C (D in place of an unavailable C) located by coordinates, the median rule
// with its substitution of A for missing B and C, the directional 16x8 / 8x16
// rules and the P_Skip rule. The table-driven implementation is checked
// against it.
#pragma once
#include <algorithm>
#include <array>
#include <vector>

namespace avcdec_inter_test {

struct ModelMb {
  bool available = false;
  bool intra = false;
  std::array<int, 4> ref{};                   // per 8x8 quadrant
  std::array<std::array<int, 2>, 16> mv{};    // per 4x4 block, raster order (4 * row + column)
};

struct ModelPart {
  int x, y, w, h;  // luma samples in the macroblock
  int ref;
  int mvd_x, mvd_y;
  int shape;       // 0 other, 1 upper 16x8, 2 lower 16x8, 3 left 8x16, 4 right 8x16
};

// The macroblocks around the current one: [0] left, [1] above, [2] above-right,
// [3] above-left; the current one is `cur`.
struct ModelNeighbourhood {
  std::array<ModelMb, 4> nb;
  ModelMb cur;
  std::array<bool, 16> decoded{};  // current macroblock's 4x4 blocks already predicted (raster)
};

struct ModelMotion {
  bool available;
  int ref;
  std::array<int, 2> mv;
};

inline ModelMotion model_at(const ModelNeighbourhood& n, int x, int y) {
  const ModelMb* mb = nullptr;
  int bx = 0, by = 0;
  if (y < 0 && x < 0) {
    mb = &n.nb[3];
    bx = 3, by = 3;
  } else if (y < 0 && x < 16) {
    mb = &n.nb[1];
    bx = x / 4, by = 3;
  } else if (y < 0 && x < 32) {
    mb = &n.nb[2];
    bx = (x - 16) / 4, by = 3;
  } else if (y >= 0 && x < 0) {
    mb = &n.nb[0];
    bx = 3, by = y / 4;
  } else if (y >= 0 && y < 16 && x >= 0 && x < 16) {
    bx = x / 4, by = y / 4;
    if (!n.decoded[4 * by + bx]) return {false, -1, {0, 0}};
    mb = &n.cur;
  } else {
    return {false, -1, {0, 0}};
  }
  if (!mb->available) return {false, -1, {0, 0}};
  if (mb->intra) return {true, -1, {0, 0}};
  return {true, mb->ref[2 * (by / 2) + bx / 2], mb->mv[4 * by + bx]};
}

inline int model_median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

inline std::array<int, 2> model_predict(const ModelNeighbourhood& n, const ModelPart& p, bool skip) {
  ModelMotion a = model_at(n, p.x - 1, p.y);
  ModelMotion b = model_at(n, p.x, p.y - 1);
  ModelMotion c = model_at(n, p.x + p.w, p.y - 1);
  if (!c.available) c = model_at(n, p.x - 1, p.y - 1);
  if (skip) {
    if (!a.available || !b.available) return {0, 0};
    if (a.ref == 0 && a.mv[0] == 0 && a.mv[1] == 0) return {0, 0};
    if (b.ref == 0 && b.mv[0] == 0 && b.mv[1] == 0) return {0, 0};
  }
  if (p.shape == 1 && b.ref == p.ref) return b.mv;
  if (p.shape == 2 && a.ref == p.ref) return a.mv;
  if (p.shape == 3 && a.ref == p.ref) return a.mv;
  if (p.shape == 4 && c.ref == p.ref) return c.mv;
  if (!b.available && !c.available && a.available) b = c = a;
  const int matches = (a.ref == p.ref) + (b.ref == p.ref) + (c.ref == p.ref);
  if (matches == 1) return a.ref == p.ref ? a.mv : (b.ref == p.ref ? b.mv : c.mv);
  return {model_median(a.mv[0], b.mv[0], c.mv[0]), model_median(a.mv[1], b.mv[1], c.mv[1])};
}

// Partitions of a P macroblock in decoding order. type: 0 16x16, 1 16x8,
// 2 8x16, 3 8x8 (sub types in `sub`).
inline std::vector<ModelPart> model_partitions(int type, const int* sub) {
  std::vector<ModelPart> parts;
  if (type == 0) parts.push_back({0, 0, 16, 16, 0, 0, 0, 0});
  if (type == 1) {
    parts.push_back({0, 0, 16, 8, 0, 0, 0, 1});
    parts.push_back({0, 8, 16, 8, 0, 0, 0, 2});
  }
  if (type == 2) {
    parts.push_back({0, 0, 8, 16, 0, 0, 0, 3});
    parts.push_back({8, 0, 8, 16, 0, 0, 0, 4});
  }
  if (type == 3) {
    for (int q = 0; q < 4; ++q) {
      const int qx = 8 * (q % 2), qy = 8 * (q / 2);
      const int w = (sub[q] == 0 || sub[q] == 1) ? 8 : 4;
      const int h = (sub[q] == 0 || sub[q] == 2) ? 8 : 4;
      for (int py = 0; py < 8; py += h)
        for (int px = 0; px < 8; px += w) parts.push_back({qx + px, qy + py, w, h, 0, 0, 0, 0});
    }
  }
  return parts;
}

// Runs the prediction over all partitions; fills n.cur.mv (the caller has set
// n.cur.ref and each part's ref and mvd).
inline void model_run(ModelNeighbourhood& n, std::vector<ModelPart>& parts, bool skip) {
  n.decoded.fill(false);
  for (const ModelPart& p : parts) {
    const std::array<int, 2> pred = model_predict(n, p, skip);
    const int mx = static_cast<int16_t>(pred[0] + p.mvd_x);
    const int my = static_cast<int16_t>(pred[1] + p.mvd_y);
    for (int y = p.y / 4; y < (p.y + p.h) / 4; ++y)
      for (int x = p.x / 4; x < (p.x + p.w) / 4; ++x) {
        n.cur.mv[4 * y + x] = {mx, my};
        n.decoded[4 * y + x] = true;
      }
  }
}

}  // namespace avcdec_inter_test
