// What the backup learns from the bytes of a frame: the stream kind, whether the
// frame starts a new decodable run (a key frame), whether later frames may refer
// to it, and where its H.264 sequence parameter set lies.
//
// An H.264 frame is a key frame when a sequence parameter set (NAL unit type 7,
// whatever its nal_ref_idc) comes before its first slice, also behind an access
// unit delimiter or SEI, with 3- or 4-byte start codes: the decoder starts a
// stream at such a frame. The stream slots keep their own, narrower test.
#pragma once
#include <cstdint>

enum class BackupStreamKind { kUnknown, kH264, kMpeg4 };

struct BackupFrameKind {
  BackupStreamKind kind = BackupStreamKind::kUnknown;
  // H.264: a sequence parameter set before the first slice. MPEG-4 part 2: the
  // frame begins with a visual object sequence header. Unknown: the host's flag.
  bool key = false;
  // The frame can be decoded without any earlier frame (parameter sets aside):
  // a key frame, an H.264 frame whose first slice is an IDR slice, an MPEG-4 frame
  // whose first video object plane is intra coded. Unknown: the host's flag.
  bool startsRun = false;
  // H.264: the first slice has a non-zero nal_ref_idc. Other kinds count as
  // referenced, as nothing in their first bytes says otherwise.
  bool reference = true;
  // H.264 key frames: the sequence parameter set's NAL unit, from its header byte
  // up to the next start code or the end.
  int32_t spsOffset = -1;
  int32_t spsLength = 0;
};

// Reads only [data, data + size); a null or empty buffer is of unknown kind.
BackupFrameKind ClassifyBackupFrame(const uint8_t* data, int32_t size, bool hostKey);
