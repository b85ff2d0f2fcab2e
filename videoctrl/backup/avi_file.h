// CAVIFile writes one channel of a backup: an AVI file with one video and one
// μ-law audio stream and, when enabled, a SAMI subtitle file. The backup manager
// opens it on the channel's first usable key frame and pushes entries into its
// 4 MB queue; the writer's own thread takes them out, groups the video frames of
// each second into exactly 30 chunks, writes the audio in blocks of three
// seconds and one subtitle caption per second.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/win/synch.h"
#include "platform/win/types.h"
#include "videoctrl/backup/avi_file_state.h"
#include "videoctrl/backup/avi_ring_entry.h"
#include "videoctrl/backup/backup_frame_kind.h"
#include "videoctrl/backup/backup_rates.h"
#include "videoctrl/backup/second_positions.h"
#include "videoctrl/backup/zqueue.h"

inline constexpr int32_t kAviQueueBytes = 0x400000;
// Pending video beyond this many bytes means the writer cannot keep up: a video
// entry that would pass it is refused (what is queued stays), so the rest of the
// queue is left to audio.
inline constexpr int32_t kAviQueueDropMark = 0x300000;

class CAVIFile {
 public:
  CAVIFile();
  virtual ~CAVIFile();
  CAVIFile(const CAVIFile&) = delete;
  CAVIFile& operator=(const CAVIFile&) = delete;

  // Creates <base>avi (and <base>smi with the SAMI flag) and the writer thread,
  // suspended. `basePath` ends in a dot. 1 when opened, 0 with everything closed.
  int Open(const std::u16string& basePath, int fileMode, int samiFlag, int samiDateOrder);
  // 0 without an open file, else 1. The height is doubled with the field-doubling
  // flag; the FOURCC "RGB " is stored as uncompressed.
  int SetVideoFormat(int32_t width, int32_t height, double fps, const char (&fourcc)[5]);
  // 0 without an open file or for a ninth track, else 1.
  int SetAudioFormat(int32_t channels, int32_t samplesPerSecond, int32_t bitsPerSample, int32_t formatTag,
                     int32_t kbitPerSecond);
  // Empties the queue and lets the writer thread run.
  void StartWriter();
  // Queues a video entry; 1 when queued, 0 when it was refused for lack of room
  // (the 4 MB queue, or video pending past kAviQueueDropMark; the entries already
  // queued stay) and the caller has to wait for the next key frame.
  int PushFrame(const AviFrameRecord* record);
  // Queues an audio entry; 0 when nothing was queued.
  int PushAudio(const uint8_t* data, int32_t size, const SYSTEMTIME& datetime);
  // Takes the oldest entry into `record` (its buffer must hold kAviEntryDataMax
  // bytes); 0 when there is none.
  int PopEntry(AviFrameRecord* record);
  // Append one chunk; 1 when written, 0 otherwise (WM_BACKUP_WRITE_FAILED posted).
  int WriteVideoFrame(const uint8_t* data, uint32_t size, int key);
  int WriteAudio(const uint8_t* data, uint32_t size);
  // Lets the writer thread write everything queued and collected (the last
  // second and the audio gathered for it included), stops it, writes index,
  // header and SAMI footer, and deletes both files when no video chunk was
  // written.
  void Close();

  void SetControlWindow(HWND window) { m_controlWindow = window; }
  void SetFieldDoubling(int flag) { m_fieldDoubling = flag; }
  int FieldDoubling() const { return m_fieldDoubling; }
  // Held by the writer thread while it handles one entry. Filler owed after a
  // disk outage (owed_chunks.h) is written in slices, with the lock free between
  // them.
  CRITICAL_SECTION* WriterLock() { return &m_writerLock; }
  bool IsOpen() const { return m_open != 0; }
  bool HasAviFile() const { return m_state != nullptr; }
  // Where the last video chunk of the open file starts (0 before the first).
  uint32_t LastVideoChunkPosition() const { return m_lastVideoPosition.load(std::memory_order_relaxed); }
  int32_t VideoChunksWritten() const { return m_videoWritten.load(std::memory_order_relaxed); }
  int32_t QueuePendingBytes();
  // Video frames the writer thread left out of the file: frames for which no
  // chunk was left within 100 ms of their stamp (second_positions.h), frames
  // the file refused (reported by WM_BACKUP_WRITE_FAILED; an empty chunk takes
  // their place, up to the cap of owed_chunks.h), and frames that would refer
  // to one of those, up to the next key frame. Counted per file.
  int64_t FramesDropped() const { return m_framesDropped.load(std::memory_order_relaxed); }
  // Audio bytes left out: stamped before the file's first second, in a second
  // the clock stepped over, before the block already written or too far ahead
  // (more than the writer holds for the pictures that follow it); bytes
  // that could not land within 100 ms of their stamped place, their place
  // holding sound already (audio_timeline.h); and the blocks the file refused
  // (silence of their length keeps their place once it takes chunks again, up
  // to the cap of owed_chunks.h).
  int64_t AudioBytesDropped() const { return m_audioDropped.load(std::memory_order_relaxed); }
  // Of those, the blocks the file refused.
  int64_t AudioBytesRefusedByFile() const { return m_audioRefusedByFile.load(std::memory_order_relaxed); }
  const std::u16string& AviFileName() const { return m_aviName; }
  const std::u16string& SamiFileName() const { return m_samiName; }

 private:
  struct WriterSession;
  static DWORD WriterThreadProc(void* self);
  void WriterThread();
  struct Slot;
  void DrainQueue(WriterSession& s, AviFrameRecord& pop);
  void HandleEntry(WriterSession& s, AviFrameRecord& record);
  void HandleAudioEntry(WriterSession& s, const AviFrameRecord& record);
  void HandleVideoEntry(WriterSession& s, const AviFrameRecord& record);
  void PlaceAudio(WriterSession& s, int32_t seconds, uint16_t milliseconds, const uint8_t* data, int32_t size);
  void PlaceAudioAt(WriterSession& s, int64_t index, int32_t seconds, uint16_t milliseconds, const uint8_t* data,
                    int32_t size);
  // The file second of sound that goes on from the sound placed last, or FileSeconds::kNoSecond.
  static int64_t SoundRunIndex(const WriterSession& s, int32_t seconds, uint16_t milliseconds);
  // Whether sound waits for the next picture: stamped a step back from the sound placed last before
  // any picture ran back, or going on from sound that waits so.
  static bool SoundStepsBack(const WriterSession& s, int32_t seconds, uint16_t milliseconds);
  void HoldAudioAhead(WriterSession& s, int32_t seconds, uint16_t milliseconds, const uint8_t* data, int32_t size);
  void PlaceAudioHeldUpTo(WriterSession& s, int32_t seconds);
  void PlaceAudioHeldAtTheEnd(WriterSession& s);
  void PlaceAudioAwaitingStep(WriterSession& s);
  // Gives each host second before `hostSecond` in which sound came but no
  // picture its file second.
  void WriteSoundSeconds(WriterSession& s, int32_t hostSecond);
  // The file's next second holds `hostSecond`: the one collected so far is written.
  void BeginSecond(WriterSession& s, int32_t hostSecond);
  void OpenSecond(WriterSession& s, int32_t hostSecond);
  void CollectFrame(WriterSession& s, const AviFrameRecord& record, const BackupFrameKind& kind,
                    const SecondPositions::Wish& wish);
  void DropFrame(WriterSession& s, bool reference);
  void FlushSecond(WriterSession& s);
  bool WriteVideoChunk(WriterSession& s, const uint8_t* data, uint32_t size, int key);
  void WriteAudioBlock(WriterSession& s, const uint8_t* data, uint32_t size);
  void WriteOwed(WriterSession& s, bool videoFirst);
  bool WriteOwedVideoSlice(WriterSession& s);
  bool WriteOwedAudioSlice(WriterSession& s);
  // Appends `count` empty video chunks; how many the file took.
  int32_t WriteEmptyVideoFrames(int32_t count);
  void WriteDueAudio(WriterSession& s);
  void FinishFile(WriterSession& s);
  void DecodeSlot(WriterSession& s, const Slot& slot);
  void CheckFileStillNamed();
  void WriteCaption(int32_t secondIndex, int32_t unixSeconds);
  // Brings the header on disk up to date with the chunks written so far.
  void RefreshHeader();
  void PostWriteFailed();
  void ResetQueueLocked() { m_readPosition = m_pendingBytes = 0; }
  bool CreateOutputFile(const std::u16string& name, HANDLE* file);

  HANDLE m_sami = nullptr;
  AviFileState* m_state = nullptr;
  uint8_t m_header[kAviHeaderSize] = {};
  std::u16string m_aviName;
  std::u16string m_samiName;

  std::atomic<int> m_running{0};
  bool m_threadStarted = false;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_dataEvent = nullptr;

  CZQueue m_zqueue;
  // The queue is a ring of kAviQueueBytes: the pending entries start at m_readPosition and run
  // on for m_pendingBytes, wrapping to the buffer's start (an entry may be split there), so an
  // entry is taken out without moving the others.
  int32_t m_readPosition = 0;
  int32_t m_pendingBytes = 0;
  uint8_t* m_queue = nullptr;
  CRITICAL_SECTION m_queueLock;
  CRITICAL_SECTION m_writerLock;

  std::atomic<int32_t> m_videoWritten{0};
  std::atomic<int64_t> m_framesDropped{0};
  std::atomic<int64_t> m_audioDropped{0};
  std::atomic<int64_t> m_audioRefusedByFile{0};
  // The AVI file lost its name (its folder was removed): its data can no longer
  // be reached, so writing stops after one WM_BACKUP_WRITE_FAILED.
  bool m_fileLost = false;
  std::atomic<uint32_t> m_lastVideoPosition{0};
  HWND m_controlWindow = nullptr;
  uint32_t m_sizeLimit = kAviSizeLimit;
  int m_open = 0;
  int m_fileMode = 0;
  int m_samiDateOrder = 0;
  int m_fieldDoubling = 0;
  int m_samiFlag = 1;
};
