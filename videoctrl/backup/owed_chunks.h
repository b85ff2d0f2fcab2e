// The places a backup file still owes. A chunk the file refused (a full disk,
// the size limit) keeps its place: a video chunk as an empty chunk, audio as
// silence of its length, written before the next chunk of its stream once the
// file takes chunks again, so the pictures and the sound after an outage stay
// at their time.
//
// What is owed is capped at the filler of 2000 seconds: 60,000 empty video
// chunks (well-kept AVI muxers write no longer runs of filler frames) and the
// sound of the same time, so the filler written after an outage of any length
// is bounded. A longer outage becomes a gap in the file's time, as seconds in
// which no pictures came are: each second refused beyond the cap loses its
// place, and the same time is cut from the sound owed, so the pictures and the
// sound after the outage stay together.
#pragma once
#include <cstdint>

#include "videoctrl/backup/backup_rates.h"

class OwedChunks {
 public:
  static constexpr int64_t kSecondsMax = 2000;
  static constexpr int64_t kVideoChunksMax = kSecondsMax * kBackupChunksPerSecond;
  static constexpr int64_t kAudioBytesMax = kSecondsMax * kBackupSoundBytesPerSecond;

  // One video chunk the file refused.
  void VideoRefused() { ++m_video; }
  // The 30 chunks of a second have been written or owed. When the video owed
  // has passed the cap, the second loses its place in the file (only a second
  // refused whole can: a chunk is written only when nothing is owed) and true
  // is returned; the sound of one second is cut with it.
  bool SecondEnded();
  // Audio bytes the file refused. A cut that found less sound owed than its
  // second's takes the rest from here; what passes the cap is cut.
  void AudioRefused(int64_t bytes);
  // Filler the file took.
  void VideoWritten(int64_t chunks) { m_video -= chunks; }
  void AudioWritten(int64_t bytes) { m_audio -= bytes; }

  int64_t VideoOwed() const { return m_video; }
  int64_t AudioOwed() const { return m_audio; }
  bool Any() const { return m_video > 0 || m_audio > 0; }
  // Seconds cut so far: a second that keeps its place is the file's second
  // (its index among the seconds collected) - SecondsCut().
  int64_t SecondsCut() const { return m_secondsCut; }

 private:
  void CutAudioDue();

  int64_t m_video = 0;        // empty video chunks owed
  int64_t m_audio = 0;        // bytes of silence owed
  int64_t m_audioCutDue = 0;  // sound of cut seconds not yet taken from m_audio
  int64_t m_secondsCut = 0;
};
