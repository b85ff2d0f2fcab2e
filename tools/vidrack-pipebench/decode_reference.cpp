#include "decode_reference.h"

#include <ctime>

#include "avcdec/avcdec.h"
#include "videoctrl/common/nal_reader.h"
#include "videoctrl/common/stream_probe.h"
#include "videoctrl/control/decode_loop.h"

namespace pipebench {
namespace {

double ThreadCpuNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The largest picture size of the stream's key entries, read from their sequence parameter
// sets as the control's decode threads read it; 0 x 0 when there is none.
void LargestKeyEntrySize(const Stream& stream, int32_t* width, int32_t* height) {
  uint8_t buffer[vidrack::DecodeWorker::kNalBufferSize];
  NalUnit nal{};
  nal.buffer = buffer;
  nal.buffer_size = sizeof buffer;
  *width = *height = 0;
  for (const auto& frame : stream.frames) {
    int32_t entry_width = 0, entry_height = 0;
    if (ProbeSpsSize(&nal, frame.data(), static_cast<int32_t>(frame.size()), &entry_width, &entry_height) != 0)
      continue;
    if (entry_width > *width) *width = entry_width;
    if (entry_height > *height) *height = entry_height;
  }
}

}  // namespace

DecodeReference DecodeOnce(const Stream& stream) {
  DecodeReference result;
  int32_t width = 0, height = 0;
  LargestKeyEntrySize(stream, &width, &height);
  if (width / 16 == 0 || height / 16 == 0) return result;
  // As the control's decode threads configure theirs: the stream's size, two references.
  AvcConfig config{};
  config.max_width_mbs = static_cast<uint32_t>(width / 16);
  config.max_height_mbs = static_cast<uint32_t>(height / 16);
  config.ref_frames = vidrack::DecodeWorker::kReferenceFrames;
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
