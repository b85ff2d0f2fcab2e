// Dequantisation tables: LevelScale = scaling-list entry x normAdjust, per
// qP % 6, for the 4x4 blocks of each component and the 8x8 luma blocks, from
// the active picture set's lists. The residual decoders index these tables.
#include "avcdec/syntax/constant_tables.h"
#include "avcdec/syntax/context.h"

namespace {

int norm_column_4x4(int k) {
  const int i = k >> 2, j = k & 3;
  if ((i & 1) == 0 && (j & 1) == 0) return 0;
  if ((i & 1) == 1 && (j & 1) == 1) return 1;
  return 2;
}

int norm_column_8x8(int k) {
  const int i = k >> 3, j = k & 7;
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  return 5;
}

}  // namespace

void avcdec_build_dequant_tables(AvcContext* ctx) {
  const AvcScalingLists& lists = ctx->active_pps.scaling;
  AvcDequantTables& out = ctx->dequant;
  for (int m = 0; m < 6; ++m) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 16; ++k) {
        const int norm = kAvcNormAdjust4x4[m][norm_column_4x4(k)];
        out.scale4x4[c][m][k] = int16_t(lists.list4x4[c][k] * norm);
        out.scale4x4[c][m][16 + k] = int16_t(lists.list4x4[3 + c][k] * norm);
      }
    }
    for (int k = 0; k < 64; ++k) {
      const int norm = kAvcNormAdjust8x8[m][norm_column_8x8(k)];
      out.scale8x8[m][k] = int16_t(lists.list8x8[0][k] * norm);
      out.scale8x8[m][64 + k] = int16_t(lists.list8x8[1][k] * norm);
    }
  }
}
