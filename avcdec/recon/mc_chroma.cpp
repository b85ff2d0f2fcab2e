// Plain chroma eighth-sample kernels: bilinear weighting of the four integer
// samples around each prediction sample, Cb and Cr in one call.
//
// Each kind is written in a form that needs only the samples its table index
// guarantees (no column to the right without xFrac, no row below without
// yFrac); all forms equal ((8-xF)(8-yF)A + xF(8-yF)B + (8-xF)yF C + xF yF D
// + 32) >> 6 and need no clipping, as the result lies between the samples used.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avcdec/recon/mc.h"

namespace {

enum ChromaKind { kCopy = 0, kHorizontal = 1, kVertical = 2, kBoth = 3 };

template <int W, int H, int KIND>
void chroma_plane(const uint8_t* src, ptrdiff_t stride, int xf, int yf, uint8_t* dst) {
  if constexpr (KIND == kCopy) {
    for (int y = 0; y < H; ++y) std::memcpy(dst + 8 * y, src + y * stride, W);
  } else {
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = src + y * stride;
      uint8_t* out = dst + 8 * y;
      for (int x = 0; x < W; ++x) {
        const int s00 = row[x];
        int v;
        if constexpr (KIND == kHorizontal) {
          v = s00 + ((xf * (row[x + 1] - s00) + 4) >> 3);
        } else if constexpr (KIND == kVertical) {
          v = s00 + ((yf * (row[x + stride] - s00) + 4) >> 3);
        } else {
          const int s10 = row[x + 1];
          const int s01 = row[x + stride];
          const int s11 = row[x + 1 + stride];
          v = s00 + ((8 * yf * (s01 - s00) + 8 * xf * (s10 - s00) + xf * yf * (s00 + s11 - s10 - s01) + 32) >> 6);
        }
        out[x] = static_cast<uint8_t>(v);
      }
    }
  }
}

template <int W, int H, int KIND>
void chroma_kernel(const AvcMcParams* params) {
  const ptrdiff_t stride = params->chroma_stride;
  const int xf = params->chroma_xfrac;
  const int yf = params->chroma_yfrac;
  chroma_plane<W, H, KIND>(params->cb_src, stride, xf, yf, params->cb_dst);
  chroma_plane<W, H, KIND>(params->cr_src, stride, xf, yf, params->cr_dst);
}

}  // namespace

#define AVCDEC_MC_DEFINE_CHROMA_PLAIN(name, xk, yk)                                                          \
  void avcdec_mc_chroma2x2_##name(const AvcMcParams* params) { chroma_kernel<2, 2, xk + 2 * yk>(params); } \
  void avcdec_mc_chroma4x2_##name(const AvcMcParams* params) { chroma_kernel<4, 2, xk + 2 * yk>(params); } \
  void avcdec_mc_chroma8x4_##name(const AvcMcParams* params) { chroma_kernel<8, 4, xk + 2 * yk>(params); }
AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_DEFINE_CHROMA_PLAIN)
#undef AVCDEC_MC_DEFINE_CHROMA_PLAIN

#define AVCDEC_MC_CHROMA2X2_ENTRY(name, xk, yk) avcdec_mc_chroma2x2_##name,
#define AVCDEC_MC_CHROMA4X2_ENTRY(name, xk, yk) avcdec_mc_chroma4x2_##name,
#define AVCDEC_MC_CHROMA8X4_ENTRY(name, xk, yk) avcdec_mc_chroma8x4_##name,
const AvcMcFn avcdec_mc_chroma2x2_table[4] = {AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_CHROMA2X2_ENTRY)};
const AvcMcFn avcdec_mc_chroma4x2_table[4] = {AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_CHROMA4X2_ENTRY)};
const AvcMcFn avcdec_mc_chroma8x4_table[4] = {AVCDEC_MC_CHROMA_KINDS(AVCDEC_MC_CHROMA8X4_ENTRY)};
#undef AVCDEC_MC_CHROMA2X2_ENTRY
#undef AVCDEC_MC_CHROMA4X2_ENTRY
#undef AVCDEC_MC_CHROMA8X4_ENTRY
