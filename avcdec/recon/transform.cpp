// Plain inverse transforms and the filler of the transform and reconstruction slots.
#include "avcdec/recon/transform.h"

#include "avcdec/recon/dsp.h"
#include "avcdec/recon/recon_inter.h"

namespace {

// Keeps only the low 16 bits of an int result, so every named intermediate wraps the way the SSE2
// forms' 16-bit lanes do.
int16_t wrap16(int v) { return static_cast<int16_t>(v); }

// (h + 32) >> 6 without leaving 16 bits.
int16_t round_shift6(int16_t h) { return static_cast<int16_t>(((h >> 1) + 16) >> 5); }

// The 4-point butterfly; in and out may be strided views of one block.
void butterfly4(const int16_t in[4], int16_t out[4]) {
  const int16_t e0 = wrap16(in[0] + in[2]);
  const int16_t e1 = wrap16(in[0] - in[2]);
  const int16_t e2 = wrap16((in[1] >> 1) - in[3]);
  const int16_t e3 = wrap16(in[1] + (in[3] >> 1));
  out[0] = wrap16(e0 + e3);
  out[1] = wrap16(e1 + e2);
  out[2] = wrap16(e1 - e2);
  out[3] = wrap16(e0 - e3);
}

// The 8-point one-dimensional transform; every named intermediate wraps to 16 bits.
void butterfly8(const int16_t d[8], int16_t out[8]) {
  // Sums inside one expression run in int, but only additions and subtractions follow the shifts,
  // so wrapping the result once gives the same low 16 bits as wrapping each step in a lane.
  const int16_t e0 = wrap16(d[0] + d[4]);
  const int16_t e1 = wrap16(-d[3] + d[5] - d[7] - (d[7] >> 1));
  const int16_t e2 = wrap16(d[0] - d[4]);
  const int16_t e3 = wrap16(d[1] + d[7] - d[3] - (d[3] >> 1));
  const int16_t e4 = wrap16((d[2] >> 1) - d[6]);
  const int16_t e5 = wrap16(-d[1] + d[7] + d[5] + (d[5] >> 1));
  const int16_t e6 = wrap16(d[2] + (d[6] >> 1));
  const int16_t e7 = wrap16(d[3] + d[5] + d[1] + (d[1] >> 1));
  const int16_t f0 = wrap16(e0 + e6);
  const int16_t f1 = wrap16(e1 + (e7 >> 2));
  const int16_t f2 = wrap16(e2 + e4);
  const int16_t f3 = wrap16(e3 + (e5 >> 2));
  const int16_t f4 = wrap16(e2 - e4);
  const int16_t f5 = wrap16((e3 >> 2) - e5);
  const int16_t f6 = wrap16(e0 - e6);
  const int16_t f7 = wrap16(e7 - (e1 >> 2));
  out[0] = wrap16(f0 + f7);
  out[1] = wrap16(f2 + f5);
  out[2] = wrap16(f4 + f3);
  out[3] = wrap16(f6 + f1);
  out[4] = wrap16(f6 - f1);
  out[5] = wrap16(f4 - f3);
  out[6] = wrap16(f2 - f5);
  out[7] = wrap16(f0 - f7);
}

// Rows first, then columns, then the rounding shift; n is 4 or 8.
template <int N, typename Butterfly>
void inverse_transform(const int16_t* coefficients, int16_t* residual, Butterfly butterfly) {
  // The row pass stores every row first because the column pass needs all N rows of a column.
  int16_t rows[N][N];
  for (int i = 0; i < N; ++i) butterfly(coefficients + N * i, rows[i]);
  for (int j = 0; j < N; ++j) {
    int16_t column[N];
    int16_t out[N];
    for (int i = 0; i < N; ++i) column[i] = rows[i][j];
    butterfly(column, out);
    // Output rows are 8 values apart whatever N is, so a 4x4 block fills the left 4 values of 4
    // rows in the work area's rows of 8. For example, out 100 becomes ((50 + 16) >> 5) = 2.
    for (int i = 0; i < N; ++i) residual[8 * i + j] = round_shift6(out[i]);
  }
}

}  // namespace

void avcdec_itrans4x4(const int16_t* coefficients, int16_t* residual) {
  inverse_transform<4>(coefficients, residual, butterfly4);
}

void avcdec_itrans8x8(const int16_t* coefficients, int16_t* residual) {
  inverse_transform<8>(coefficients, residual, butterfly8);
}

void avcdec_fill_dc_block(int16_t* block) {
  // The DC is read before the loop overwrites block[0]. For example, DC 100 gives 2 in all 16
  // values.
  const int16_t value = round_shift6(block[0]);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) block[8 * y + x] = value;
  }
}

void avcdec_dsp_fill_transform(AvcDspTable* table) {
  table->itrans4x4 = avcdec_itrans4x4;
  table->itrans8x8 = avcdec_itrans8x8;
  // The slot gets the whole 16-entry table, and the inter driver selects an entry by row and
  // column.
  table->recon = avcdec_recon_table;
}

#if AVCDEC_HAVE_SSE2
// All three slots are replaced together, so the SSE2 8x8 form, whose destination must be 16-byte
// aligned, is never paired with the plain reconstruction table.
void avcdec_dsp_fill_transform_sse2(AvcDspTable* table) {
  table->itrans4x4 = avcdec_itrans4x4_sse2;
  table->itrans8x8 = avcdec_itrans8x8_sse2;
  table->recon = avcdec_recon_table_sse2;
}
#endif
