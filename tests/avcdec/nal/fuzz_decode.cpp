// libFuzzer entry: arbitrary bytes through the decoder, one call per input and
// again split at an input-chosen point, with a small configuration.
#include <cstddef>
#include <cstdint>

#include "avcdec/avcdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AvcContext* ctx = [] {
    AvcConfig cfg{};
    cfg.max_width_mbs = 22;
    cfg.max_height_mbs = 18;
    cfg.ref_frames = 4;
    return avcdec_create(&cfg);
  }();
  if (ctx == nullptr || size > (1u << 20)) return 0;
  avcdec_reset(ctx);
  AvcPicture pic{};
  const size_t split = size > 0 ? data[0] % (size + 1) : 0;
  avcdec_decode(ctx, data, uint32_t(split), 0, 0, &pic, 1);
  avcdec_decode(ctx, data + split, uint32_t(size - split), 1, 0, &pic, 1);
  return 0;
}
