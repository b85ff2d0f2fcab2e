// Planar 4:2:0 pictures to packed YUY2 (bytes Y0 U Y1 V per pixel pair), progressive:
// chroma row k serves luma rows 2k and 2k + 1. The same bytes XviD's own progressive YUY2
// conversion gives, made straight from the decoder's planes (any strides) without first
// gathering them into one contiguous picture. A plain and an SSE2 form, chosen by the
// processor; tests compare the two.
#pragma once
#include <cstdint>

struct PlanarSource {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int luma_stride;
  int chroma_stride;
};

// width even and positive, height positive; an odd last row takes chroma row height / 2.
// Each output row holds 2 x width bytes, rows outStride bytes apart.
using PlanarToYuy2Fn = void (*)(const PlanarSource& source, int width, int height, uint8_t* out, int outStride);
void PlanarToYuy2Plain(const PlanarSource& source, int width, int height, uint8_t* out, int outStride);
#if defined(__x86_64__) || defined(__i386__)
#define VIDRACK_HAVE_SSE2_YUY2 1
void PlanarToYuy2Sse2(const PlanarSource& source, int width, int height, uint8_t* out, int outStride);
#else
#define VIDRACK_HAVE_SSE2_YUY2 0
#endif
// The SSE2 form when the processor has it, else the plain one.
PlanarToYuy2Fn ChosenPlanarToYuy2();
