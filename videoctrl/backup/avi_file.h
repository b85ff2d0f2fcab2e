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
#include "videoctrl/backup/zqueue.h"

inline constexpr int32_t kAviQueueBytes = 0x400000;
// Pending video beyond this many bytes means the writer cannot keep up: a video
// entry that would pass it is refused (what is queued stays), so the rest of the
// queue is left to audio.
inline constexpr int32_t kAviQueueDropMark = 0x300000;
inline constexpr int kAviSecondSlots = 100;
inline constexpr int kAviChunksPerSecond = 30;
inline constexpr int32_t kAviAudioBlockBytes = 48000;  // three seconds at 16000 bytes per second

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

  void SetControlWindow(HWND window) { controlWindow_ = window; }
  void SetFieldDoubling(int flag) { fieldDoubling_ = flag; }
  int FieldDoubling() const { return fieldDoubling_; }
  // Held by the writer thread while it handles one entry.
  CRITICAL_SECTION* WriterLock() { return &writerLock_; }
  bool IsOpen() const { return open_ != 0; }
  bool HasAviFile() const { return state_ != nullptr; }
  // Where the last video chunk of the open file starts (0 before the first).
  uint32_t LastVideoChunkPosition() const { return lastVideoPosition_.load(std::memory_order_relaxed); }
  int32_t VideoChunksWritten() const { return videoWritten_.load(std::memory_order_relaxed); }
  int32_t QueuePendingBytes();
  // Video frames the writer thread left out of the file: frames beyond the 30
  // chunks of a second (or its 100 slots), frames older than the second being
  // collected, frames the file refused (reported by WM_BACKUP_WRITE_FAILED; an
  // empty chunk takes their place), and frames that would refer to one of
  // those, up to the next key frame. Counted per file.
  int64_t FramesDropped() const { return framesDropped_.load(std::memory_order_relaxed); }
  // Audio bytes left out: stamped before the file's first second, before the
  // block already written, or too far ahead.
  int64_t AudioBytesDropped() const { return audioDropped_.load(std::memory_order_relaxed); }
  const std::u16string& AviFileName() const { return aviName_; }
  const std::u16string& SamiFileName() const { return samiName_; }

 private:
  struct WriterSession;
  static DWORD WriterThreadProc(void* self);
  void WriterThread();
  struct Slot;
  void DrainQueue(WriterSession& s, AviFrameRecord& pop);
  void HandleEntry(WriterSession& s, AviFrameRecord& record);
  void HandleAudioEntry(WriterSession& s, const AviFrameRecord& record);
  void HandleVideoEntry(WriterSession& s, const AviFrameRecord& record);
  void CollectFrame(WriterSession& s, const AviFrameRecord& record);
  void DropFrame(WriterSession& s, bool reference);
  void FlushSecond(WriterSession& s);
  void WriteDueAudio(WriterSession& s);
  void FinishFile(WriterSession& s);
  void DecodeSlot(WriterSession& s, const Slot& slot);
  void CheckFileStillNamed();
  void WriteCaption(int32_t secondIndex, int32_t unixSeconds);
  void PostWriteFailed();
  void ResetQueueLocked() { readPosition_ = writePosition_ = 0; }
  bool CreateOutputFile(const std::u16string& name, HANDLE* file);

  HANDLE sami_ = nullptr;
  AviFileState* state_ = nullptr;
  uint8_t header_[kAviHeaderSize] = {};
  std::u16string aviName_;
  std::u16string samiName_;

  std::atomic<int> running_{0};
  bool threadStarted_ = false;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE stopEvent_ = nullptr;
  HANDLE dataEvent_ = nullptr;

  CZQueue zqueue_;
  int32_t readPosition_ = 0;
  int32_t writePosition_ = 0;
  uint8_t* queue_ = nullptr;
  CRITICAL_SECTION queueLock_;
  CRITICAL_SECTION writerLock_;

  std::atomic<int32_t> videoWritten_{0};
  std::atomic<int64_t> framesDropped_{0};
  std::atomic<int64_t> audioDropped_{0};
  // The AVI file lost its name (its folder was removed): its data can no longer
  // be reached, so writing stops after one WM_BACKUP_WRITE_FAILED.
  bool fileLost_ = false;
  std::atomic<uint32_t> lastVideoPosition_{0};
  HWND controlWindow_ = nullptr;
  uint32_t sizeLimit_ = kAviSizeLimit;
  int open_ = 0;
  int fileMode_ = 0;
  int samiDateOrder_ = 0;
  int fieldDoubling_ = 0;
  int samiFlag_ = 1;
};
