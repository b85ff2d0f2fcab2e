// The stream header probes fed arbitrary bytes: start code, sequence parameter set and
// MPEG-4 video object layer. They must read only the given bytes and report sizes in range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "videoctrl/common/stream_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  // A copy of exactly `size` bytes, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const auto length = static_cast<int32_t>(size);

  int32_t key = -7;
  ProbeStartCode(bytes.data(), length, &key);

  // As the backup probes: a small buffer, as the set sits within 32 bytes of the start.
  std::vector<uint8_t> small(64);
  NalUnit nal{};
  nal.buffer = small.data();
  nal.buffer_size = static_cast<int32_t>(small.size());
  int32_t width = -1;
  int32_t height = -1;
  if (ProbeSpsSize(&nal, bytes.data(), length, &width, &height) == 0) {
    if (width < 0 || height < 0 || width > kMaxProbedSide || height > kMaxProbedSide) std::abort();
  }

  // The whole input as one NAL unit (header byte first), as the decode threads read sets.
  if (size >= 1) {
    std::vector<uint8_t> whole(size);
    NalUnit unit{};
    unit.buffer = whole.data();
    unit.buffer_size = static_cast<int32_t>(whole.size());
    width = height = -1;
    if (UnescapeNal(&unit, bytes.data(), length) == 0 && ParseSps(&unit, &width, &height) == 0 && width != -1) {
      if (width <= 0 || height <= 0 || width > kMaxProbedSide || height > kMaxProbedSide) std::abort();
    }
  }

  width = height = -1;
  if (ProbeVolSize(bytes.data(), length, &width, &height) == 0) {
    if (width <= 0 || height <= 0) std::abort();
  }
  return 0;
}
