#include "videoctrl/backup/owed_chunks.h"

#include <algorithm>

bool OwedChunks::SecondEnded() {
  // A second adds at most its 30 chunks, so one cut brings the owed back under the cap.
  if (m_video <= kVideoChunksMax) return false;
  m_video -= kBackupChunksPerSecond;
  ++m_secondsCut;
  m_audioCutDue += kBackupSoundBytesPerSecond;
  CutAudioDue();
  return true;
}

void OwedChunks::AudioRefused(int64_t bytes) {
  m_audio += bytes;
  CutAudioDue();
  // Only sound refused for longer than the pictures gets here: there is no
  // second of pictures to cut with it.
  m_audio = std::min(m_audio, kAudioBytesMax);
}

void OwedChunks::CutAudioDue() {
  const int64_t cut = std::min(m_audioCutDue, m_audio);
  m_audio -= cut;
  m_audioCutDue -= cut;
}
