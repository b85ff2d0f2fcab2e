// avcdec: H.264 decoder for Annex B byte streams (Baseline, Main and High
// profile; I and P slices, CAVLC and CABAC, 8x8 transform, scaling matrices,
// field pictures). A C interface (C11 or C++, unmangled symbols) around one
// context record:
//
//   AvcConfig cfg = {0};           // zero-filled, then the maximum size
//   cfg.max_width_mbs = 45; cfg.max_height_mbs = 36; cfg.ref_frames = 2;
//   AvcContext* ctx = avcdec_create(&cfg);
//   AvcPicture pic = {0};
//   if (avcdec_decode(ctx, data, size, 0, 0, &pic, 1) == AVCDEC_OK) { ... }
//   avcdec_destroy(ctx);
//
// Decoded frames live in the decoder's picture buffer, one slot per frame
// (2R + 4 slots for R reference frames); a returned picture points into its slot.
// All memory is allocated by avcdec_create (16-byte aligned, zero-filled);
// decoding allocates nothing. A context is used by one thread at a time.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results of avcdec_decode and avcdec_release_output (int32_t).
#define AVCDEC_OK 0
#define AVCDEC_NO_PICTURE (-2)
#define AVCDEC_BAD_ARGUMENT (-3)

// Option flags (AvcConfig.flags, uint32_t); other bits are ignored.
#define AVCDEC_FLAG_POC_ORDER 0x1u          // keep pictures, release them in picture order
#define AVCDEC_FLAG_FIELD_PAIR_FRAME 0x10u  // interlaced pictures through the field-pair output
#define AVCDEC_FLAG_THREADS 0x20u           // four slice worker threads

// Processor levels reported by avcdec_cpu_level (int).
#define AVCDEC_CPU_NONE 0
#define AVCDEC_CPU_MMX 1
#define AVCDEC_CPU_CMOV 2  // lowest level avcdec_create accepts; plain kernels
#define AVCDEC_CPU_SSE 3
#define AVCDEC_CPU_SSE2 4  // from here the SIMD kernels are used
#define AVCDEC_CPU_SSE3 5

// Creation parameters: eight 32-bit words; callers zero-fill it first.
typedef struct AvcConfig {
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t max_width_mbs;   // maximum picture width in macroblocks (2..352, else 120)
  uint32_t max_height_mbs;  // maximum frame height in macroblocks (6..256, else 68)
  uint32_t ref_frames;      // reference frames R (0 -> 4, at most 16)
  uint32_t flags;           // AVCDEC_FLAG_*
  uint32_t reserved7;
  uint32_t reserved8;
} AvcConfig;

// Per-picture counters, cleared when a picture starts in its picture buffer slot.
typedef struct AvcPictureStats {
  uint32_t coded_bytes;  // bytes of the picture's slice NAL units
  uint32_t intra4x4;
  uint32_t intra8x8;
  uint32_t intra16x16;
  uint32_t p16x16;
  uint32_t p16x8;
  uint32_t p8x16;
  uint32_t p8x8;
  uint32_t p_skip;
  uint32_t i_pcm;
} AvcPictureStats;

// The latest private SEI message of payload type 240.
typedef struct AvcSeiPrivate {
  int32_t payload_type;   // 240 while valid, else 0
  uint32_t payload_size;  // 0..255
  uint8_t* payload;       // points at buffer
  uint8_t buffer[256];
} AvcSeiPrivate;

// A decoded picture; the caller zero-fills it before each avcdec_decode call.
typedef struct AvcPicture {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
  int32_t width;          // PicWidthInMbs * 16 (uncropped)
  int32_t height;         // frame height in samples (uncropped)
  int32_t luma_stride;
  int32_t chroma_stride;
  int32_t crop_left;      // cropping offsets in luma samples
  int32_t crop_right;
  int32_t crop_top;
  int32_t crop_bottom;
  int32_t store_index;    // picture buffer slot 0 .. count - 1
  int32_t private_attribute;  // 0, or 1 + (frame_num & 1) under the type-224 SEI flag
  int32_t incomplete;     // 1 when the picture received fewer macroblocks than it has
  int32_t idr;
  int32_t reserved16;     // not written
  int32_t user1;          // caller values of the decode call that started the picture
  int32_t user2;
  int32_t pic_order_cnt;
  int32_t reserved20;     // not written
  AvcSeiPrivate* sei_private;  // set once a type-240 SEI message was seen
  AvcPictureStats* stats;
} AvcPicture;

typedef struct AvcContext AvcContext;

// The records keep the layout of 32-bit words (and pointers) that callers rely on.
#ifdef __cplusplus
#define AVCDEC_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define AVCDEC_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
AVCDEC_STATIC_ASSERT(sizeof(AvcConfig) == 32, "AvcConfig is eight 32-bit words");
AVCDEC_STATIC_ASSERT(sizeof(AvcPictureStats) == 40, "AvcPictureStats is ten 32-bit counters");
AVCDEC_STATIC_ASSERT(offsetof(AvcPicture, width) == 3 * sizeof(void*), "AvcPicture starts with three plane pointers");
AVCDEC_STATIC_ASSERT(offsetof(AvcPicture, reserved20) == 3 * sizeof(void*) + 16 * 4,
                     "AvcPicture holds seventeen 32-bit words after its planes");
AVCDEC_STATIC_ASSERT(sizeof(AvcPicture) == (sizeof(void*) == 4 ? 88 : 112),
                     "AvcPicture is 22 words on 32-bit targets, its pointers widened on 64-bit ones");
#undef AVCDEC_STATIC_ASSERT

// Creates a context for the configured maximum size; NULL when the processor
// level is below AVCDEC_CPU_CMOV, cfg is NULL or memory runs out.
AvcContext* avcdec_create(const AvcConfig* cfg);

// Decodes whole NAL units of an Annex B byte stream. Returns AVCDEC_OK with the
// last picture started during the call in *pic, AVCDEC_NO_PICTURE when none was
// started (also for NULL data or size 0), AVCDEC_BAD_ARGUMENT when ctx or pic
// is NULL. `unused` is not read (callers pass 1).
//
// With AVCDEC_FLAG_FIELD_PAIR_FRAME a frame coded as two fields is returned once,
// filtered, by the call that decodes its second field; a call whose last picture
// is the first field of a pair (or a field that never gets its pair) returns
// AVCDEC_NO_PICTURE and leaves the filter's history untouched. A caller feeding
// one field per call therefore gets one frame every second call, the same frames
// as a caller feeding both fields at once.
//
// With AVCDEC_FLAG_THREADS slices are decoded by four worker threads;
// disable_deblocking_filter_idc 0 is then taken as 2 (no filtering across slice
// edges), so that slices decoded in parallel never touch each other's samples.
// Every worker is idle again when the call returns.
int32_t avcdec_decode(AvcContext* ctx, const uint8_t* data, uint32_t size, int32_t user1, int32_t user2,
                      AvcPicture* pic, int32_t unused);

// Puts the context back into its initial state; returns ctx.
AvcContext* avcdec_reset(AvcContext* ctx);

// Frees the context (NULL-safe).
void avcdec_destroy(AvcContext* ctx);
void avcdec_free_context(AvcContext* ctx);

// Releases the oldest picture buffer slot waiting in the output ring: 0 when one was
// released, -2 when none waits, -3 for NULL arguments.
int32_t avcdec_release_output(AvcContext* ctx, AvcPicture* pic);

// Processor level (AVCDEC_CPU_*), measured by CPUID; 2 where there is no CPUID.
int avcdec_cpu_level(void);

// Fills the context's kernel table for a processor level: AVCDEC_CPU_SSE2 and
// above take the SIMD set, lower levels the plain set (tools and tests pass
// AVCDEC_CPU_CMOV to force the plain kernels). Returns ctx.
AvcContext* avcdec_init_dsp(AvcContext* ctx, int level);

// Zero-filled block aligned to 16 bytes; NULL when allocation fails.
void* avcdec_aligned_alloc(size_t size);
// Frees a block of avcdec_aligned_alloc (NULL-safe).
void avcdec_aligned_free(void* p);

#ifdef __cplusplus
}  // extern "C"
#endif
