// Glue between the library and XviD's picture conversion.
//
// The XviD shared library offers its colour conversion only through
// xvid_global(XVID_GBL_CONVERT), which reads one contiguous YV12 picture whose
// luma stride equals its width (the V plane follows the Y plane, the U plane
// follows the V plane, chroma stride width / 2). An XviD image therefore keeps the
// picture last put into it in one such contiguous buffer, sized when the image is
// created for pictures up to the edged size (the library creates every image at
// 2048 x 1216, which holds pictures up to 1920 x 1088 and more).
//
// Pictures must have an even width of at least 16 and an even height: XviD's
// packed converters write whole 8- or 16-pixel groups and overrun narrower rows.
// Colour spaces and error codes are XviD's (xvid.h).
#pragma once
#include <cstddef>
#include <cstdint>

struct XvidImage {
  uint8_t* y;  // planes of the picture last put in, inside buffer
  uint8_t* u;
  uint8_t* v;
  uint8_t* buffer;  // owned; capacity bytes
  size_t capacity;
  int32_t width;  // size of the picture last put in (0 before the first)
  int32_t height;
};

// Bytes per pixel of XviD's packed colour spaces (or'ed with XVID_CSP_VFLIP or not);
// 0 for planar ones and any other value.
int XvidPackedBytesPerPixel(int csp);

// Initialises XviD (processor-feature detection) once per process. The image and
// probe functions call it themselves; calling it again does nothing.
void XvidInitOnce();

// Allocates the image's buffer for pictures up to edgedWidth x edgedHeight
// (an image that holds a buffer must be destroyed first). Returns 0,
// XVID_ERR_FAIL for a size that is not positive or beyond 8192 a side, or
// XVID_ERR_MEMORY (the image is then empty).
int xvid_image_create(XvidImage* image, int edgedWidth, int edgedHeight);

// Copies a planar 4:2:0 picture (csp XVID_CSP_PLANAR: planes Y, U, V in
// source[0..2], luma stride sourceStride[0], chroma stride sourceStride[1]) into
// the image. edgedWidth and interlacing do not change a planar copy; they are
// accepted for the callers' symmetry with xvid_image_output. Returns 0, or
// XVID_ERR_FORMAT for another colour space, a size the image cannot hold or
// strides narrower than the picture.
int xvid_image_input(XvidImage* image, int width, int height, int edgedWidth, uint8_t* const source[4],
                     const int sourceStride[4], int csp, int interlacing);

// Converts the picture in the image into the caller's buffers in colour space csp
// (XVID_CSP_BGRA, XVID_CSP_YUY2, XVID_CSP_RGB565, XVID_CSP_BGR, ...; or'ed with
// XVID_CSP_VFLIP to flip). With interlacing 1 the chroma rows are taken field by
// field (luma rows 4k and 4k+2 use chroma row 2k, rows 4k+1 and 4k+3 chroma row
// 2k+1); a picture whose height is not a multiple of 4 is converted progressively,
// since the interlaced converters work on groups of four rows. width and height
// must be those of the picture put in. Returns 0, XVID_ERR_FORMAT (no picture, a
// different size, a missing destination, a stride narrower than a row of the
// colour space), or XviD's own error.
int xvid_image_output(XvidImage* image, int width, int height, int edgedWidth, uint8_t* const destination[4],
                      const int destinationStride[4], int csp, int interlacing);

// Frees the image's buffer and empties it; an empty image is left as it is.
void xvid_image_destroy(XvidImage* image, int edgedWidth, int edgedHeight);
