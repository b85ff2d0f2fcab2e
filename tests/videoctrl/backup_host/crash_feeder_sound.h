// What the crash feeder (crash_feeder.cpp) feeds besides the frames, so the test
// that kills it knows every byte of sound the file may hold.
#pragma once
#include <cstdint>

inline constexpr int32_t kCrashFeedT0 = 1700000000;  // the time of the first frame
inline constexpr int64_t kCrashFeedSoundBytesPerSecond = 16000;

// Byte k of the sound: bytes that differ from their neighbours, so a shift shows.
inline uint8_t CrashFeedSoundByte(int64_t k) { return static_cast<uint8_t>((k * 7 + k / 251) & 0xFF); }
