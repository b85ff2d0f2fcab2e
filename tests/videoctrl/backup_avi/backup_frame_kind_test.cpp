// The backup's own reading of a frame: kind, key frame, reference and run start.
#include <gtest/gtest.h>

#include <vector>

#include "videoctrl/backup/backup_frame_kind.h"

namespace {

// Each case feeds one frame's bytes and the host's key flag, then checks all six results;
// SCOPED_TRACE puts the case's name on any failure.
TEST(BackupFrameKind, KeyFramesAreFoundAsTheDecoderFindsThem) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // In these cases the host flag decides key and run start only when the stream kind stays
    // unknown; an H.264 or MPEG-4 frame is judged by its own bytes, as "IDR without SPS" and
    // "MPEG-4 predicted plane" show.
    bool hostKey;
    BackupStreamKind kind;
    // Key needs a sequence header ahead of the picture, run start also holds for an intra picture
    // without one, and reference is false only in "non-reference slice".
    bool key, startsRun, reference;
    // In "SPS first" the offset 4 is the byte after the four-byte start code, and the length 3
    // runs up to the next start code; -1 and 0 mean no SPS was counted.
    int32_t spsOffset, spsLength;
  } cases[] = {
      {"SPS first", {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4}, false, BackupStreamKind::kH264,
       true, true, true, 4, 3},
      {"SPS nal_ref_idc 1", {0, 0, 0, 1, 0x27, 1, 0, 0, 1, 0x28, 3, 0, 0, 1, 0x25, 4}, false, BackupStreamKind::kH264,
       true, true, true, 4, 2},
      {"SPS nal_ref_idc 2 behind a delimiter, 3-byte codes", {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x47, 7, 7, 0, 0, 1, 0x48, 0, 0, 1, 0x45, 9},
       false, BackupStreamKind::kH264, true, true, true, 8, 3},
      {"SPS behind SEI", {0, 0, 0, 1, 0x06, 5, 1, 0x80, 0, 0, 0, 1, 0x67, 9, 0, 0, 0, 1, 0x65}, false,
       BackupStreamKind::kH264, true, true, true, 12, 2},
      {"IDR without SPS", {0, 0, 0, 1, 0x65, 0x88}, true, BackupStreamKind::kH264, false, true, true, -1, 0},
      {"P slice", {0, 0, 0, 1, 0x41, 0x9A}, true, BackupStreamKind::kH264, false, false, true, -1, 0},
      {"non-reference slice", {0, 0, 0, 1, 0x01, 0x9A}, false, BackupStreamKind::kH264, false, false, false, -1, 0},
      {"SPS after the slice does not count", {0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x67, 1}, false,
       BackupStreamKind::kH264, false, false, true, -1, 0},
      {"MPEG-4 sequence", {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6, 0x10}, false, BackupStreamKind::kMpeg4, true, true, true, -1, 0},
      {"MPEG-4 intra plane", {0, 0, 1, 0xB6, 0x10}, false, BackupStreamKind::kMpeg4, false, true, true, -1, 0},
      {"MPEG-4 predicted plane", {0, 0, 1, 0xB6, 0x50}, true, BackupStreamKind::kMpeg4, false, false, true, -1, 0},
      {"unknown, host key", {9, 9, 9, 9}, true, BackupStreamKind::kUnknown, true, true, true, -1, 0},
      {"unknown, no key", {9, 9, 9, 9}, false, BackupStreamKind::kUnknown, false, false, true, -1, 0},
      {"start code alone", {0, 0, 0, 1}, true, BackupStreamKind::kUnknown, true, true, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BackupFrameKind k = ClassifyBackupFrame(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.hostKey);
    EXPECT_EQ(k.kind, c.kind);
    EXPECT_EQ(k.key, c.key);
    EXPECT_EQ(k.startsRun, c.startsRun);
    EXPECT_EQ(k.reference, c.reference);
    EXPECT_EQ(k.spsOffset, c.spsOffset);
    EXPECT_EQ(k.spsLength, c.spsLength);
  }
  // A null buffer with a positive size and a negative size both come back unknown.
  EXPECT_EQ(ClassifyBackupFrame(nullptr, 10, true).kind, BackupStreamKind::kUnknown);
  const uint8_t one = 0;
  EXPECT_EQ(ClassifyBackupFrame(&one, -3, false).kind, BackupStreamKind::kUnknown);
}

}  // namespace
