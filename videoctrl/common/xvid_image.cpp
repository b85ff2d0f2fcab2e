/*
 * Keeps one picture in an XviD image's contiguous YV12 buffer and hands it to XviD's global
 * converter. xvid_image_create sizes and zero-fills the buffer for the edged size and runs XviD's
 * one-time initialisation. xvid_image_input packs planar rows tightly into it in the order Y, V, U
 * and records the size. xvid_image_output checks the caller's size and strides, then passes the
 * buffer to xvid_global as XVID_CSP_YV12; it needs an earlier successful input, because it refuses
 * an image whose y is null. xvid_image_destroy frees the buffer.
 */
#include "videoctrl/common/xvid_image.h"

#include <xvid.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kMaxEdgedSide = 8192;
constexpr int kMinWidth = 16;
// XviD's SIMD converters may read a little past the last chroma row.
constexpr size_t kReadSlack = 64;

// Example, 2048 x 1216: 2490368 luma bytes plus 2 × 1024 × 608 = 1245184 chroma bytes, 3735552 in
// all.
size_t Yv12Bytes(size_t width, size_t height) { return width * height + 2 * (width / 2) * (height / 2); }

void CopyPlane(uint8_t* destination, const uint8_t* source, int sourceStride, int width, int height) {
  // Destination rows are packed at stride width, the layout the converter is given in
  // xvid_image_output.
  for (int row = 0; row < height; ++row) {
    std::memcpy(destination + static_cast<size_t>(row) * width, source + static_cast<ptrdiff_t>(row) * sourceStride,
                width);
  }
}

}  // namespace

int XvidPackedBytesPerPixel(int csp) {
  // Masking off XVID_CSP_VFLIP lets each flipped colour space share the byte count of its
  // unflipped form.
  switch (csp & ~XVID_CSP_VFLIP) {
    case XVID_CSP_YUY2:
    case XVID_CSP_UYVY:
    case XVID_CSP_YVYU:
    case XVID_CSP_RGB555:
    case XVID_CSP_RGB565:
      return 2;
    case XVID_CSP_BGR:
    case XVID_CSP_RGB:
      return 3;
    case XVID_CSP_BGRA:
    case XVID_CSP_ABGR:
    case XVID_CSP_RGBA:
    case XVID_CSP_ARGB:
      return 4;
    default:
      return 0;
  }
}

void XvidInitOnce() {
  static std::once_flag once;
  // std::call_once makes concurrent first callers wait for a single XVID_GBL_INIT.
  std::call_once(once, [] {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  });
}

int xvid_image_create(XvidImage* image, int edgedWidth, int edgedHeight) {
  if (image == nullptr) return XVID_ERR_FAIL;
  *image = XvidImage{};
  if (edgedWidth <= 0 || edgedHeight <= 0 || edgedWidth > kMaxEdgedSide || edgedHeight > kMaxEdgedSide) {
    return XVID_ERR_FAIL;
  }
  XvidInitOnce();
  // Capacity is fixed here; xvid_image_input refuses any picture whose YV12 size plus the slack
  // exceeds it.
  const size_t capacity = Yv12Bytes(edgedWidth, edgedHeight) + kReadSlack;
  image->buffer = static_cast<uint8_t*>(std::calloc(capacity, 1));
  if (image->buffer == nullptr) return XVID_ERR_MEMORY;
  image->capacity = capacity;
  return 0;
}

int xvid_image_input(XvidImage* image, int width, int height, int /*edgedWidth*/, uint8_t* const source[4],
                     const int sourceStride[4], int csp, int /*interlacing*/) {
  if (image == nullptr || image->buffer == nullptr || source == nullptr || sourceStride == nullptr) {
    return XVID_ERR_FORMAT;
  }
  if (csp != XVID_CSP_PLANAR) return XVID_ERR_FORMAT;
  if (width < kMinWidth || height < 2 || width % 2 != 0 || height % 2 != 0) return XVID_ERR_FORMAT;
  // Example: 1920 x 1088 needs 3133440 + 64 bytes, which fits the 2048 x 1216 capacity.
  if (Yv12Bytes(width, height) + kReadSlack > image->capacity) return XVID_ERR_FORMAT;
  const int chromaWidth = width / 2;
  const int chromaHeight = height / 2;
  if (source[0] == nullptr || source[1] == nullptr || source[2] == nullptr || sourceStride[0] < width ||
      sourceStride[1] < chromaWidth) {
    return XVID_ERR_FORMAT;
  }
  uint8_t* y = image->buffer;
  // V is placed before U to form YV12; both chroma planes are read with the stride in
  // sourceStride[1].
  uint8_t* v = y + static_cast<size_t>(width) * height;
  uint8_t* u = v + static_cast<size_t>(chromaWidth) * chromaHeight;
  CopyPlane(y, source[0], sourceStride[0], width, height);
  CopyPlane(u, source[1], sourceStride[1], chromaWidth, chromaHeight);
  CopyPlane(v, source[2], sourceStride[1], chromaWidth, chromaHeight);
  image->y = y;
  image->u = u;
  image->v = v;
  image->width = width;
  image->height = height;
  return 0;
}

int xvid_image_output(XvidImage* image, int width, int height, int /*edgedWidth*/, uint8_t* const destination[4],
                      const int destinationStride[4], int csp, int interlacing) {
  if (image == nullptr || image->y == nullptr || destination == nullptr || destinationStride == nullptr ||
      destination[0] == nullptr) {
    return XVID_ERR_FORMAT;
  }
  // The size must match the last input, because the converter reads the buffer as planes whose
  // stride equals this width.
  if (width != image->width || height != image->height) return XVID_ERR_FORMAT;
  const int bytesPerPixel = XvidPackedBytesPerPixel(csp);
  // Planar colour spaces give 0 and skip this check, so their strides reach XviD unchecked.
  if (bytesPerPixel != 0 && destinationStride[0] < width * bytesPerPixel) return XVID_ERR_FORMAT;

  xvid_gbl_convert_t convert{};
  convert.version = XVID_VERSION;
  convert.input.csp = XVID_CSP_YV12;
  convert.input.plane[0] = image->y;
  convert.input.stride[0] = width;
  convert.output.csp = csp;
  for (int i = 0; i < 4; ++i) {
    convert.output.plane[i] = destination[i];
    convert.output.stride[i] = destinationStride[i];
  }
  convert.width = width;
  convert.height = height;
  // Example: height 1080 is a multiple of 4 and may be converted interlaced; height 1082 falls
  // back to progressive.
  convert.interlacing = interlacing != 0 && height % 4 == 0 ? 1 : 0;
  // Only plane[0] of the input is set, since V and U follow Y contiguously in the buffer.
  return xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr);
}

void xvid_image_destroy(XvidImage* image, int /*edgedWidth*/, int /*edgedHeight*/) {
  if (image == nullptr) return;
  // Freeing a null buffer does nothing, so an empty image passes through unchanged.
  std::free(image->buffer);
  *image = XvidImage{};
}
