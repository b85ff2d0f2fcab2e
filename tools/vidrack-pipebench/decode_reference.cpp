#include "decode_reference.h"

#include <ctime>

#include "access_units.h"
#include "avcdec/avcdec.h"

namespace pipebench {
namespace {

double ThreadCpuNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace

DecodeReference DecodeOnce(const Stream& stream) {
  DecodeReference result;
  uint32_t width_mbs = 0, height_mbs = 0;
  for (const AccessUnit& unit : split_access_units(stream.bytes)) {
    if (unit.width_mbs > width_mbs) width_mbs = unit.width_mbs;
    if (unit.height_mbs > height_mbs) height_mbs = unit.height_mbs;
  }
  if (width_mbs == 0 || height_mbs == 0) return result;
  // As the control's decode threads configure theirs: the stream's size, two references.
  AvcConfig config{};
  config.max_width_mbs = width_mbs;
  config.max_height_mbs = height_mbs;
  config.ref_frames = 2;
  config.flags = 0;
  AvcContext* decoder = avcdec_create(&config);
  if (!decoder) return result;
  const double start = ThreadCpuNow();
  for (const auto& frame : stream.frames) {
    AvcPicture picture{};
    if (avcdec_decode(decoder, frame.data(), static_cast<uint32_t>(frame.size()), 0, 0, &picture, 1) == AVCDEC_OK)
      ++result.frames;
  }
  result.cpu_seconds = ThreadCpuNow() - start;
  avcdec_destroy(decoder);
  return result;
}

}  // namespace pipebench
