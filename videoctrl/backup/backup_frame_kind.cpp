#include "videoctrl/backup/backup_frame_kind.h"

#include "videoctrl/common/stream_probe.h"

namespace {
constexpr int kSpsType = 7;
constexpr int kIdrType = 5;
constexpr uint8_t kVopStartCode = 0xB6;
constexpr int kStreamMpeg4 = 0;

// Length of the start code at `at` (00 00 01 or 00 00 00 01), 0 when there is none.
int StartCodeLength(const uint8_t* data, int32_t size, int32_t at) {
  if (at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return 3;
  if (at + 4 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1) return 4;
  return 0;
}

// Offset of the next start code at or after `from`, or `size`.
int32_t NextStartCode(const uint8_t* data, int32_t size, int32_t from) {
  for (int32_t i = from; i + 3 <= size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 &&
        (data[i + 2] == 1 || (i + 4 <= size && data[i + 2] == 0 && data[i + 3] == 1)))
      return i;
  return size;
}

// A NAL unit header the decoder accepts: forbidden bit clear, a type of 1 to 12.
bool IsH264Header(uint8_t header) {
  const int type = header & 0x1F;
  return (header & 0x80) == 0 && type >= 1 && type <= 12;
}

bool IsSlice(int type) { return type >= 1 && type <= 5; }

// Walks the NAL units before the first slice.
BackupFrameKind ClassifyH264(const uint8_t* data, int32_t size) {
  BackupFrameKind result;
  result.kind = BackupStreamKind::kH264;
  int32_t at = 0;
  while (at < size) {
    const int code = StartCodeLength(data, size, at);
    if (code == 0 || at + code >= size) break;
    const int32_t header = at + code;
    const int32_t end = NextStartCode(data, size, header + 1);
    const int type = data[header] & 0x1F;
    if (type == kSpsType && !result.key) {
      result.key = true;
      result.spsOffset = header;
      result.spsLength = end - header;
    }
    if (IsSlice(type)) {
      result.reference = (data[header] & 0x60) != 0;
      result.startsRun = result.key || type == kIdrType;
      break;
    }
    at = end;
  }
  return result;
}

// Whether the first video object plane of an MPEG-4 part 2 frame is intra coded
// (vop_coding_type, the two bits after its start code, is 0).
bool FirstVopIsIntra(const uint8_t* data, int32_t size) {
  for (int32_t i = 0; i + 4 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == kVopStartCode)
      return (data[i + 4] >> 6) == 0;
  return false;
}
}  // namespace

BackupFrameKind ClassifyBackupFrame(const uint8_t* data, int32_t size, bool hostKey) {
  BackupFrameKind unknown;
  unknown.key = unknown.startsRun = hostKey;
  if (data == nullptr || size <= 0) return unknown;
  const int code = StartCodeLength(data, size, 0);
  if (code == 0 || code >= size) return unknown;
  if (IsH264Header(data[code])) return ClassifyH264(data, size);
  int32_t key = hostKey ? 1 : 0;
  if (ProbeStartCode(data, size, &key) == kStreamMpeg4) {
    BackupFrameKind mpeg4;
    mpeg4.kind = BackupStreamKind::kMpeg4;
    mpeg4.key = key != 0;
    mpeg4.startsRun = mpeg4.key || FirstVopIsIntra(data, size);
    return mpeg4;
  }
  return unknown;
}
