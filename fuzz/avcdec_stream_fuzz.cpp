// The decoder fed arbitrary bytes. The first byte chooses the decoder's flags (picture-order
// release, field-pair output, slice workers), the kernels (SIMD or plain) and whether the rest
// is decoded as one buffer or access unit by access unit; the second byte the maximum size.
// With slice workers the input is decoded twice: the pictures must agree, since which slice
// stores a macroblock never depends on how the workers' threads run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// FNV-1a over `rows` rows of `width` samples.
uint64_t HashPlane(uint64_t h, const uint8_t* plane, int32_t width, int32_t rows, int32_t stride) {
  if (plane == nullptr) return h;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) h = (h ^ row[x]) * 0x100000001b3ull;
  }
  return h;
}

// Reads every sample of a returned picture (each must lie inside the picture memory) and
// hashes them.
uint64_t HashPicture(const AvcPicture& pic) {
  uint64_t h = 0xcbf29ce484222325ull;
  h = HashPlane(h, pic.y, pic.width, pic.height, pic.luma_stride);
  h = HashPlane(h, pic.cb, pic.width / 2, pic.height / 2, pic.chroma_stride);
  return HashPlane(h, pic.cr, pic.width / 2, pic.height / 2, pic.chroma_stride);
}

void Decode(AvcContext* ctx, const uint8_t* data, size_t size, bool pocOrder, int32_t user,
            std::vector<uint64_t>* pictures) {
  AvcPicture pic{};
  if (avcdec_decode(ctx, data, static_cast<uint32_t>(size), user, -user, &pic, 1) == AVCDEC_OK) {
    if (pic.y != nullptr && pic.height > 0 && pic.width > 0) pictures->push_back(HashPicture(pic));
  }
  if (pocOrder) DrainOutput(ctx);
}

// Decodes the input on a new context; the hashes of the pictures it returned.
std::vector<uint64_t> DecodeInput(const AvcConfig& cfg, uint8_t mode, const uint8_t* data, size_t size) {
  std::vector<uint64_t> pictures;
  AvcContext* ctx = avcdec_create(&cfg);
  if (ctx == nullptr) return pictures;
  if (mode & 0x08) avcdec_init_dsp(ctx, AVCDEC_CPU_CMOV);  // plain kernels; else as measured
  const bool pocOrder = (cfg.flags & AVCDEC_FLAG_POC_ORDER) != 0;

  if (mode & 0x10) {
    // Access unit by access unit: each start code begins a new call.
    size_t start = NextStartCode(data, size, 0);
    int32_t user = 0;
    while (start < size) {
      const size_t end = NextStartCode(data, size, start + 4);
      Decode(ctx, data + start, end - start, pocOrder, ++user, &pictures);
      start = end;
    }
    avcdec_reset(ctx);
    Decode(ctx, data, size, pocOrder, 0, &pictures);  // after a reset the context works as new
  } else {
    Decode(ctx, data, size, pocOrder, 1, &pictures);
  }
  avcdec_destroy(ctx);
  return pictures;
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
  const std::vector<uint64_t> pictures = DecodeInput(cfg, mode, data, size);
  if ((cfg.flags & AVCDEC_FLAG_THREADS) && DecodeInput(cfg, mode, data, size) != pictures) {
    abort();  // the same input gave other pictures on the slice workers
  }
  return 0;
}
