// The decoder fed arbitrary bytes. The first byte chooses the decoder's flags (picture-order
// release, field-pair output, slice workers), the kernels (SIMD or plain) and whether the rest
// is decoded as one buffer or access unit by access unit; the second byte the maximum size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avcdec/avcdec.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// Offset of the next 00 00 00 01 at or after `from`, else `size`.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 4 <= size; ++i)
    if (std::memcmp(data + i, kStartCode, 4) == 0) return i;
  return size;
}

// Takes every picture waiting in the output ring, as a player would.
void DrainOutput(AvcContext* ctx) {
  for (int i = 0; i < 64; ++i) {
    AvcPicture pic{};
    if (avcdec_release_output(ctx, &pic) != AVCDEC_OK) return;
  }
}

void Decode(AvcContext* ctx, const uint8_t* data, size_t size, bool pocOrder, int32_t user) {
  AvcPicture pic{};
  if (avcdec_decode(ctx, data, static_cast<uint32_t>(size), user, -user, &pic, 1) == AVCDEC_OK) {
    // Every row the decoder reports must lie inside its picture memory.
    if (pic.y != nullptr && pic.height > 0 && pic.width > 0) {
      volatile uint8_t last = pic.y[static_cast<size_t>(pic.height - 1) * pic.luma_stride + pic.width - 1];
      (void)last;
    }
  }
  if (pocOrder) DrainOutput(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t shape = data[1];
  data += 2;
  size -= 2;

  AvcConfig cfg{};
  cfg.max_width_mbs = 2 + (shape & 0x0F) * 2;        // 2..32 macroblocks
  cfg.max_height_mbs = 6 + ((shape >> 4) & 0x0F);    // 6..21 macroblocks
  // A stream naming more reference frames than configured is refused whole, so the seeds
  // (mode bits 5..7 zero) get the most.
  cfg.ref_frames = (mode >> 5) == 0 ? 16 : (mode >> 5) * 2;
  if (mode & 0x01) cfg.flags |= AVCDEC_FLAG_POC_ORDER;
  if (mode & 0x02) cfg.flags |= AVCDEC_FLAG_FIELD_PAIR_FRAME;
  if (mode & 0x04) cfg.flags |= AVCDEC_FLAG_THREADS;
  AvcContext* ctx = avcdec_create(&cfg);
  if (ctx == nullptr) return 0;
  if (mode & 0x08) avcdec_init_dsp(ctx, AVCDEC_CPU_CMOV);  // plain kernels; else as measured
  const bool pocOrder = (cfg.flags & AVCDEC_FLAG_POC_ORDER) != 0;

  if (mode & 0x10) {
    // Access unit by access unit: each start code begins a new call.
    size_t start = NextStartCode(data, size, 0);
    int32_t user = 0;
    while (start < size) {
      const size_t end = NextStartCode(data, size, start + 4);
      Decode(ctx, data + start, end - start, pocOrder, ++user);
      start = end;
    }
    avcdec_reset(ctx);
    Decode(ctx, data, size, pocOrder, 0);  // after a reset the context works as new
  } else {
    Decode(ctx, data, size, pocOrder, 1);
  }
  avcdec_destroy(ctx);
  return 0;
}
