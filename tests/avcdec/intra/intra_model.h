// A reference model of intra prediction written from the H.264 equations (clauses 8.3.1.2,
// 8.3.2.2, 8.3.3 and 8.3.4), working on a small picture raster around one macroblock with
// the standard's rules for which neighbouring samples are available. It knows nothing of
// the sample-area layout or of the position tables: the tests compare the kernels with it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace intra_model {

// One macroblock and its neighbours in picture coordinates relative to the macroblock's
// top-left sample; the availability of the four neighbouring macroblocks is given.
struct Neighbourhood {
  int luma[17][25] = {};  // [y + 1][x + 1], x = -1..23, y = -1..15
  int chroma[2][9][9] = {};  // [component][y + 1][x + 1], x, y = -1..7
  bool left = false;        // A
  bool above = false;       // B
  bool above_right = false; // C
  bool above_left = false;  // D

  int& at(int x, int y) { return luma[y + 1][x + 1]; }
  int at(int x, int y) const { return luma[y + 1][x + 1]; }
};

using Block4x4 = std::array<int, 16>;  // [y * 4 + x]
using Block8x8 = std::array<int, 64>;  // [y * 8 + x]

// Prediction of 4x4 block `block` (luma4x4BlkIdx) in the given mode, or nothing when the
// mode needs neighbours that are not available (a conforming stream never uses it).
// Samples of earlier blocks must already be reconstructed in the raster.
std::optional<Block4x4> predict4x4(const Neighbourhood& n, int block, int mode);
std::optional<Block8x8> predict8x8(const Neighbourhood& n, int block, int mode);
// 16x16 luma prediction, [y * 16 + x].
std::optional<std::array<int, 256>> predict16x16(const Neighbourhood& n, int mode);
// 8x8 chroma prediction of one component (intra_chroma_pred_mode order: DC, H, V, plane).
std::optional<Block8x8> predict_chroma(const Neighbourhood& n, int component, int mode);

int clip1(int v);

}  // namespace intra_model
