// The two rates every backup file is written at, whatever the stream's own:
// 30 video chunks a second, and 16,000 bytes of mu-law sound a second (16 kHz,
// 8 bits, mono). Placement, the sound timeline, the filler owed after an
// outage and the file's header all count with these.
#pragma once
#include <cstdint>

inline constexpr int kBackupChunksPerSecond = 30;
inline constexpr int32_t kBackupSoundBytesPerSecond = 16000;
