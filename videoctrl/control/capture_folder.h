// Where snapshots go: the capture folder and the file name proposed for a time stamp.
#pragma once
#include <cstdint>

#include "platform/win/types.h"

namespace vidrack {

inline constexpr int kCaptureFolderChars = 260;

// The capture folder with its trailing separator: "c:\Storage\Capture\", or on the
// platform's later versions "<Documents>\Qarvo\Capture\" (LocalAppDataLow when Documents
// cannot be had). A known folder too long for the buffer is refused and the default stays.
void GetCaptureFolder(WCHAR (&folder)[kCaptureFolderChars]);

// "YYYY-MM-DD-hhmmss.bmp" of `t` seconds since 1970, no time-zone adjustment.
void ProposedCaptureName(int32_t t, WCHAR (&name)[kCaptureFolderChars]);

}  // namespace vidrack
