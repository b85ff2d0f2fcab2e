// Plain inter reconstruction kernels.
#include "avcdec/recon/recon_inter.h"

namespace {

// The sum is formed in 16 bits (wrapping), as the SIMD forms do; a negative sum gives 0.
uint8_t add_clip(int prediction, int16_t residual) {
  const auto sum = static_cast<int16_t>(prediction + residual);
  return static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
}

// Writes an n x n block (row step 8 for samples and residual) from the prediction that
// `predict(offset)` gives, adding the residual when coded.
template <typename Predict>
void write_block(uint8_t* dst, const int16_t* residual, bool coded, int n, Predict predict) {
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int i = 8 * y + x;
      dst[i] = coded ? add_clip(predict(i), residual[i]) : static_cast<uint8_t>(predict(i));
    }
  }
}

// Steps shared by every entry: the luma residual is added when the quadrant's bit is set,
// the chroma residual when CodedBlockPatternChroma is nonzero. The list-0 prediction already
// lies in place, so without residual the list-0 entry leaves it untouched; the other entries
// still write their prediction.
template <bool kPredictionInPlace, typename Predict>
void reconstruct(const AvcReconParams* p, const int16_t* luma_residual, const int16_t* cb_residual,
                 const int16_t* cr_residual, int cbp, Predict predict) {
  const int q = p->quadrant & 3;
  const bool luma_coded = ((cbp >> q) & 1) != 0;
  const bool chroma_coded = cbp >= 16;
  if (luma_coded || !kPredictionInPlace) {
    write_block(p->luma_l0, luma_residual + 64 * q, luma_coded, 8,
                [&](int i) { return predict(p->luma_l0, p->luma_l1, i); });
  }
  if (chroma_coded || !kPredictionInPlace) {
    const int chroma_offset = 32 * (q >> 1) + 4 * (q & 1);
    write_block(p->cb_l0, cb_residual + chroma_offset, chroma_coded, 4,
                [&](int i) { return predict(p->cb_l0, p->cb_l1, i); });
    write_block(p->cr_l0, cr_residual + chroma_offset, chroma_coded, 4,
                [&](int i) { return predict(p->cr_l0, p->cr_l1, i); });
  }
}

}  // namespace

void avcdec_recon_l0(const AvcReconParams* p, const int16_t* luma_residual, const int16_t* cb_residual,
                     const int16_t* cr_residual, int cbp) {
  reconstruct<true>(p, luma_residual, cb_residual, cr_residual, cbp,
              [](const uint8_t* l0, const uint8_t*, int i) { return static_cast<int>(l0[i]); });
}

void avcdec_recon_l1(const AvcReconParams* p, const int16_t* luma_residual, const int16_t* cb_residual,
                     const int16_t* cr_residual, int cbp) {
  reconstruct<false>(p, luma_residual, cb_residual, cr_residual, cbp,
              [](const uint8_t*, const uint8_t* l1, int i) { return static_cast<int>(l1[i]); });
}

void avcdec_recon_bi(const AvcReconParams* p, const int16_t* luma_residual, const int16_t* cb_residual,
                     const int16_t* cr_residual, int cbp) {
  reconstruct<false>(p, luma_residual, cb_residual, cr_residual, cbp,
              [](const uint8_t* l0, const uint8_t* l1, int i) { return (l0[i] + l1[i] + 1) >> 1; });
}

const AvcReconFn avcdec_recon_table[16] = {
    avcdec_recon_l0, avcdec_recon_l0, avcdec_recon_l1, avcdec_recon_bi,  // no weighting
    avcdec_recon_l0, nullptr,         nullptr,         nullptr,          // explicit: refused
    avcdec_recon_l0, avcdec_recon_l0, avcdec_recon_l1, nullptr,          // implicit: bi refused
    nullptr,         nullptr,         nullptr,         nullptr,
};
