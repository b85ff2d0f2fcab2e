// The channel writer's thread: takes entries from the queue, collects the video
// frames of each second and writes every second as exactly 30 chunks: its
// frames in feeding order, each as near the chunk of its stamp as that order
// allows, empty chunks elsewhere; frames that spill past the second stay
// collected and open the next one (see second_positions.h). The file's seconds
// follow the host's clock through its steps (file_seconds.h); a host second in
// which only sound came has its second too (empty video chunks, its caption and
// that sound), written once a picture of a later second or the stop comes, as
// only the pictures tell whether the clock stepped back over it. Audio is placed
// by its time (audio_timeline.h) and written in blocks of three seconds, each
// once the second after it has been written. At the stop it writes everything
// still queued, the second being collected (and one more for frames spilling
// past it) and the audio gathered so far, the audio padded with silence to the
// length of the video.
//
// A frame is only written when every frame it may refer to is in the file: once
// a referenced frame has been left out, the frames after it are left out too,
// up to the next frame that starts a decodable run.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "avcdec/avcdec.h"
#include "platform/win/file_api.h"
#include "platform/win/synch.h"
#include "videoctrl/backup/audio_timeline.h"
#include "videoctrl/backup/avi_file.h"
#include "videoctrl/backup/backup_frame_kind.h"
#include "videoctrl/backup/file_seconds.h"
#include "videoctrl/backup/owed_chunks.h"
#include "videoctrl/backup/second_positions.h"
#include "videoctrl/common/nal_reader.h"
#include "videoctrl/common/stream_probe.h"
#include "videoctrl/common/time_convert.h"

namespace {
constexpr int32_t kSpsNalBytes = 512;
constexpr int32_t kPpsSearchEnd = 128;
// Sound waiting for the pictures of its second: as much as the audio window
// holds; anything stamped further ahead could not be placed anyway.
constexpr size_t kAheadBytesMax = static_cast<size_t>(AudioTimeline::kBlockBytes) * AudioTimeline::kWindowBlocks;
// Filler written per hold of the writer lock after an outage: three seconds of
// it (90 empty video chunks in one write, one block of silence), less than an
// ordinary second's writing; between the holds a pause that lets the host in.
constexpr int64_t kOwedSliceSeconds = 3;
constexpr int64_t kOwedSliceChunks = kOwedSliceSeconds * kBackupChunksPerSecond;
constexpr int64_t kOwedSliceBytes = kOwedSliceSeconds * kBackupSoundBytesPerSecond;
static_assert(kOwedSliceBytes <= AudioTimeline::kBlockBytes, "a slice of silence comes from the session's block");
constexpr std::chrono::microseconds kOwedSlicePause{50};
}  // namespace

// One collected frame of the second being gathered.
struct CAVIFile::Slot {
  AviRingEntry entry{};
  SecondPositions::Wish wish{};  // where it may go in the second being gathered
  bool reference = true;
  bool startsRun = false;
  std::vector<uint8_t> data;
};

// Buffers and per-file counters of one run of the writer thread.
struct CAVIFile::WriterSession {
  std::vector<uint8_t> popBuffer;
  // The rule lets no more frames into a second than its chunks and the spill.
  Slot slots[SecondPositions::kMostCollected];
  int collected = 0;
  SecondPositions positions;  // which frames are written, and where
  AudioTimeline audio;
  std::vector<uint8_t> nalBuffer;
  NalUnit nal{};
  bool started = false;
  FileSeconds fileSeconds;  // the file's seconds: which host second each holds
  // Sound stamped after the second being collected waits for the pictures that
  // follow it: only they tell whether the clock stepped over its second.
  struct AheadPiece {
    int32_t seconds;
    uint16_t milliseconds;
    size_t offset;  // of its bytes in aheadBytes
    int32_t size;
  };
  std::vector<AheadPiece> ahead;
  std::vector<uint8_t> aheadBytes;
  // The sound placed last: its host second, the file second it went to and
  // its stamp. Sound that goes on from it keeps to the same file seconds, so
  // sound fed late that was stamped before a step back goes with the pictures
  // of its own moment, not with those of the repeated second.
  struct SoundRun {
    bool any = false;
    int32_t hostSecond = 0;
    int64_t index = 0;
    int64_t stampMs = 0;
  } soundRun;
  // Sound stamped at the moment of a picture that ran back waits for the
  // picture after it, which tells whether the clock stepped back there.
  std::vector<AheadPiece> awaitingStep;
  std::vector<uint8_t> awaitingStepBytes;
  // A referenced frame was left out: frames wait for the next run start.
  bool needRunStart = false;
  // A referenced frame the file refused: the frames after it are not written
  // up to the next run start, those collected already (spilled into the next
  // second) included.
  bool referenceRefused = false;
  // Decode variant.
  bool decodeVariant = false;
  AvcContext* decoder = nullptr;
  bool decoderReady = false;
  int32_t decoderWidth = 0;
  int32_t decoderHeight = 0;
  // The places of chunks the file refused (a full disk, the size limit).
  OwedChunks owed;
  std::vector<uint8_t> silence;  // one block, the source of the silence owed

  bool Allocate() {
    try {
      popBuffer.assign(static_cast<size_t>(kAviEntryDataMax), 0);
      nalBuffer.assign(kSpsNalBytes, 0);
      silence.assign(static_cast<size_t>(AudioTimeline::kBlockBytes), AudioTimeline::kSilence);
      aheadBytes.reserve(kAheadBytesMax);
    } catch (const std::bad_alloc&) {
      return false;
    }
    nal.buffer = nalBuffer.data();
    nal.buffer_size = kSpsNalBytes;
    return true;
  }

  bool StoreSlot(int index, const AviFrameRecord& record, const BackupFrameKind& kind,
                 const SecondPositions::Wish& wish) {
    if (index >= SecondPositions::kMostCollected) return false;
    Slot& slot = slots[index];
    try {
      slot.data.assign(record.data, record.data + record.entry.size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    slot.entry = record.entry;
    slot.wish = wish;
    slot.reference = kind.reference;
    slot.startsRun = kind.startsRun;
    return true;
  }

  // Frames collected for this second that the rule packs into it; the others
  // spill into the next.
  int SlotsInSecond() const {
    int count = 0;
    while (count < collected && slots[count].wish.earliest < kBackupChunksPerSecond) ++count;
    return count;
  }

  // The chunks of the first `count` collected frames, once the whole second is known.
  void PlaceSlots(int count, int* chunks) const {
    SecondPositions::Wish wishes[kBackupChunksPerSecond] = {};
    for (int k = 0; k < count; ++k) wishes[k] = slots[k].wish;
    SecondPositions::Place(wishes, count, chunks);
  }

  // The frames spilling past the second written move to the front, in terms
  // of the next second.
  void KeepSpilledSlots(int written) {
    for (int k = written; k < collected; ++k) {
      Slot& slot = slots[k - written];
      std::swap(slot, slots[k]);
      slot.wish.chunk -= kBackupChunksPerSecond;
      slot.wish.earliest -= kBackupChunksPerSecond;
      slot.wish.latest -= kBackupChunksPerSecond;
    }
    collected -= written;
  }

  ~WriterSession() { avcdec_destroy(decoder); }
};

DWORD CAVIFile::WriterThreadProc(void* self) {
  static_cast<CAVIFile*>(self)->WriterThread();
  return 0;
}

void CAVIFile::WriterThread() {
  auto session = std::make_unique<WriterSession>();
  const bool allocated = session->Allocate();
  session->decodeVariant = m_fieldDoubling != 0;
  AviFrameRecord pop{};
  pop.data = allocated ? session->popBuffer.data() : nullptr;
  m_running.store(1);

  const HANDLE events[2] = {m_stopEvent, m_dataEvent};
  for (;;) {
    // Every push signals the data event after its entry is queued, so the writer sleeps
    // until there is something to write or it is stopped, instead of polling. The stop
    // still lets everything queued before it reach the file.
    const bool stopping = WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0;
    if (allocated) DrainQueue(*session, pop);
    if (stopping) break;
  }
  if (allocated) {
    EnterCriticalSection(&m_writerLock);
    FinishFile(*session);
    LeaveCriticalSection(&m_writerLock);
  }
  session.reset();
  m_running.store(0);
}

void CAVIFile::DrainQueue(WriterSession& s, AviFrameRecord& pop) {
  while (QueuePendingBytes() > 0) {
    EnterCriticalSection(&m_writerLock);
    std::this_thread::yield();
    if (PopEntry(&pop)) HandleEntry(s, pop);
    LeaveCriticalSection(&m_writerLock);
  }
}

void CAVIFile::HandleEntry(WriterSession& s, AviFrameRecord& record) {
  if (record.entry.audio) {
    HandleAudioEntry(s, record);
    return;
  }
  HandleVideoEntry(s, record);
}

void CAVIFile::HandleAudioEntry(WriterSession& s, const AviFrameRecord& record) {
  if (!s.started) {  // no timeline yet to place it on
    m_audioDropped.fetch_add(record.entry.size, std::memory_order_relaxed);
    return;
  }
  const SYSTEMTIME& when = record.entry.datetime;
  const int32_t seconds = SystemTimeToUnixTime(when, nullptr);
  const uint16_t milliseconds = static_cast<uint16_t>(when.wMilliseconds % 1000);
  // Sound stamped after the second being collected waits for its pictures,
  // unless it goes on from sound stamped before the clock stepped back.
  if (seconds > s.fileSeconds.Current() && SoundRunIndex(s, seconds, milliseconds) == FileSeconds::kNoSecond) {
    HoldAudioAhead(s, seconds, milliseconds, record.data, record.entry.size);
    return;
  }
  if ((s.positions.AwaitsStepAt(seconds, milliseconds) || SoundStepsBack(s, seconds, milliseconds)) &&
      s.awaitingStepBytes.size() + static_cast<size_t>(record.entry.size) <= kAheadBytesMax) {
    s.awaitingStep.push_back(
        WriterSession::AheadPiece{seconds, milliseconds, s.awaitingStepBytes.size(), record.entry.size});
    s.awaitingStepBytes.insert(s.awaitingStepBytes.end(), record.data, record.data + record.entry.size);
    return;
  }
  PlaceAudio(s, seconds, milliseconds, record.data, record.entry.size);
}

bool CAVIFile::SoundStepsBack(const WriterSession& s, int32_t seconds, uint16_t milliseconds) {
  // Sound stamped more than a step before the sound placed last, fed before
  // any picture ran back, is a step the pictures have not shown yet: it waits
  // for the next picture, which tells which file second its host second is.
  // Sound going on from such sound waits behind it.
  if (!s.awaitingStep.empty()) return !s.positions.AwaitsStep();
  const int64_t stampMs = static_cast<int64_t>(seconds) * 1000 + milliseconds;
  return s.soundRun.any && stampMs < s.soundRun.stampMs - SecondPositions::kStepBackMilliseconds;
}

int64_t CAVIFile::SoundRunIndex(const WriterSession& s, int32_t seconds, uint16_t milliseconds) {
  const WriterSession::SoundRun& run = s.soundRun;
  const int64_t stampMs = static_cast<int64_t>(seconds) * 1000 + milliseconds;
  if (!run.any || stampMs < run.stampMs - AudioTimeline::kStampRunsBackMilliseconds) return FileSeconds::kNoSecond;
  const int64_t index = run.index + (static_cast<int64_t>(seconds) - run.hostSecond);
  return s.fileSeconds.Holds(index, seconds) ? index : FileSeconds::kNoSecond;
}

void CAVIFile::PlaceAudio(WriterSession& s, int32_t seconds, uint16_t milliseconds, const uint8_t* data, int32_t size) {
  // Sound going on from the sound before it stays in the file seconds of that
  // sound; other sound goes to the most recent file second of its host second.
  int64_t index = SoundRunIndex(s, seconds, milliseconds);
  if (index == FileSeconds::kNoSecond) index = s.fileSeconds.IndexOf(seconds);
  if (index == FileSeconds::kNoSecond) {  // a second the clock stepped over has no place in the file
    m_audioDropped.fetch_add(size, std::memory_order_relaxed);
    return;
  }
  PlaceAudioAt(s, index, seconds, milliseconds, data, size);
}

void CAVIFile::PlaceAudioAt(WriterSession& s, int64_t index, int32_t seconds, uint16_t milliseconds,
                            const uint8_t* data, int32_t size) {
  s.soundRun = WriterSession::SoundRun{true, seconds, index, static_cast<int64_t>(seconds) * 1000 + milliseconds};
  const int64_t before = s.audio.DroppedBytes();
  s.audio.Place(index, milliseconds, data, size);
  m_audioDropped.fetch_add(s.audio.DroppedBytes() - before, std::memory_order_relaxed);
}

void CAVIFile::HoldAudioAhead(WriterSession& s, int32_t seconds, uint16_t milliseconds, const uint8_t* data,
                              int32_t size) {
  if (s.aheadBytes.size() + static_cast<size_t>(size) > kAheadBytesMax) {
    m_audioDropped.fetch_add(size, std::memory_order_relaxed);
    return;
  }
  s.ahead.push_back(WriterSession::AheadPiece{seconds, milliseconds, s.aheadBytes.size(), size});
  s.aheadBytes.insert(s.aheadBytes.end(), data, data + size);
}

void CAVIFile::PlaceAudioHeldUpTo(WriterSession& s, int32_t seconds) {
  // The pieces still held move to the front of the buffer, in place: a piece
  // only ever moves to where pieces before it were.
  size_t kept = 0;
  size_t keptEnd = 0;
  for (const WriterSession::AheadPiece& piece : s.ahead) {
    uint8_t* data = s.aheadBytes.data() + piece.offset;
    if (piece.seconds <= seconds) {
      PlaceAudio(s, piece.seconds, piece.milliseconds, data, piece.size);
      continue;
    }
    std::memmove(s.aheadBytes.data() + keptEnd, data, static_cast<size_t>(piece.size));
    s.ahead[kept++] = WriterSession::AheadPiece{piece.seconds, piece.milliseconds, keptEnd, piece.size};
    keptEnd += static_cast<size_t>(piece.size);
  }
  s.ahead.resize(kept);
  s.aheadBytes.resize(keptEnd);
}

void CAVIFile::PlaceAudioHeldAtTheEnd(WriterSession& s) {
  // No pictures followed this sound: it goes where the seconds after the last
  // picture would be.
  for (const WriterSession::AheadPiece& piece : s.ahead) {
    const int64_t index =
        s.fileSeconds.CurrentIndex() + (static_cast<int64_t>(piece.seconds) - s.fileSeconds.Current());
    PlaceAudioAt(s, index, piece.seconds, piece.milliseconds, s.aheadBytes.data() + piece.offset, piece.size);
  }
  s.ahead.clear();
  s.aheadBytes.clear();
}

void CAVIFile::PlaceAudioAwaitingStep(WriterSession& s) {
  for (const WriterSession::AheadPiece& piece : s.awaitingStep)
    PlaceAudio(s, piece.seconds, piece.milliseconds, s.awaitingStepBytes.data() + piece.offset, piece.size);
  s.awaitingStep.clear();
  s.awaitingStepBytes.clear();
}

void CAVIFile::HandleVideoEntry(WriterSession& s, const AviFrameRecord& record) {
  AviRingEntry entry = record.entry;
  const BackupFrameKind kind = ClassifyBackupFrame(record.data, entry.size, entry.key != 0);
  if (kind.kind != BackupStreamKind::kUnknown) entry.key = kind.key ? 1 : 0;
  // The rule the manager answered the host by: it has to see every video entry.
  const SecondPositions::Outcome outcome =
      s.positions.Take(entry.time, entry.datetime.wMilliseconds, kind.startsRun, kind.reference);
  if (outcome.beginsSecond) BeginSecond(s, entry.time);
  if (!s.awaitingStep.empty() && !s.positions.AwaitsStep()) PlaceAudioAwaitingStep(s);
  if (!outcome.written) {
    m_framesDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  CollectFrame(s, AviFrameRecord{entry, record.data}, kind, outcome.wish);
}

void CAVIFile::BeginSecond(WriterSession& s, int32_t hostSecond) {
  if (!s.started) {
    s.started = true;
    s.fileSeconds.Start(hostSecond);
    return;
  }
  FlushSecond(s);
  OpenSecond(s, hostSecond);
}

void CAVIFile::OpenSecond(WriterSession& s, int32_t hostSecond) {
  // Sound held for host seconds after the last picture belongs to the seconds
  // the clock stepped back from: it goes where they would have been.
  if (hostSecond <= s.fileSeconds.Current()) PlaceAudioHeldAtTheEnd(s);
  else WriteSoundSeconds(s, hostSecond);
  s.fileSeconds.BeginSecond(hostSecond);
  PlaceAudioHeldUpTo(s, hostSecond);
}

void CAVIFile::WriteSoundSeconds(WriterSession& s, int32_t hostSecond) {
  // A file second of empty video chunks and that sound each, so the file lasts
  // as long as sound was fed. Frames spilled past the second written last take
  // the first chunks of the next, as they would in a second with pictures.
  for (;;) {
    int32_t next = hostSecond;
    for (const WriterSession::AheadPiece& piece : s.ahead)
      if (piece.seconds > s.fileSeconds.Current() && piece.seconds < next) next = piece.seconds;
    if (next == hostSecond) return;
    s.fileSeconds.BeginSecond(next);
    PlaceAudioHeldUpTo(s, next);
    FlushSecond(s);
  }
}

void CAVIFile::CollectFrame(WriterSession& s, const AviFrameRecord& record, const BackupFrameKind& kind,
                            const SecondPositions::Wish& wish) {
  // Left out after a frame the file refused or that could not be kept.
  if (s.needRunStart && !kind.startsRun) {
    DropFrame(s, kind.reference);
    return;
  }
  s.needRunStart = false;
  if (!s.StoreSlot(s.collected, record, kind, wish)) {
    DropFrame(s, kind.reference);
    return;
  }
  s.collected += 1;
}

void CAVIFile::DropFrame(WriterSession& s, bool reference) {
  m_framesDropped.fetch_add(1, std::memory_order_relaxed);
  if (reference) s.needRunStart = true;
}

void CAVIFile::FlushSecond(WriterSession& s) {
  const int written = s.SlotsInSecond();
  int chunks[kBackupChunksPerSecond] = {};
  s.PlaceSlots(written, chunks);
  int position = 0;
  // A referenced frame the file refused (a full disk, the size limit): the
  // frames after it wait for the next run start, as for a frame left out.
  bool& referenceRefused = s.referenceRefused;
  for (int k = 0; k < written; ++k) {
    const Slot& slot = s.slots[k];
    while (position < chunks[k]) {
      WriteVideoChunk(s, nullptr, 0, 0);
      ++position;
    }
    if (s.decodeVariant) {
      // The decode variant keeps no frame data: the frame's place stays an empty
      // chunk, so the second still lasts 30 chunks.
      DecodeSlot(s, slot);
      WriteVideoChunk(s, nullptr, 0, 0);
    } else if (referenceRefused && !slot.startsRun) {
      m_framesDropped.fetch_add(1, std::memory_order_relaxed);
      WriteVideoChunk(s, nullptr, 0, 0);  // its place, so the second keeps its 30 chunks
    } else if (WriteVideoChunk(s, slot.data.data(), static_cast<uint32_t>(slot.entry.size), slot.entry.key)) {
      referenceRefused = false;
    } else {
      // Its place is owed: an empty chunk goes there once the file takes chunks again.
      m_framesDropped.fetch_add(1, std::memory_order_relaxed);
      referenceRefused = referenceRefused || slot.reference;
    }
    ++position;
  }
  if (referenceRefused) s.needRunStart = true;
  while (position < kBackupChunksPerSecond) {
    WriteVideoChunk(s, nullptr, 0, 0);
    ++position;
  }
  // The caption names the second's host time at its place in the file, unless
  // an outage past the filler cap took that place.
  if (!s.owed.SecondEnded())
    WriteCaption(static_cast<int32_t>(s.fileSeconds.CurrentIndex() - s.owed.SecondsCut()), s.fileSeconds.Current());
  s.KeepSpilledSlots(written);
  WriteDueAudio(s);
  RefreshHeader();
  CheckFileStillNamed();
}

void CAVIFile::WriteDueAudio(WriterSession& s) {
  // A block is written one second after its last second, so audio that arrives
  // a little after its video still finds its place.
  while (s.audio.BlockEndsBefore(s.fileSeconds.CurrentIndex())) {
    WriteAudioBlock(s, s.audio.OldestBlock(), AudioTimeline::kBlockBytes);
    s.audio.AdvanceBlock();
  }
}

bool CAVIFile::WriteVideoChunk(WriterSession& s, const uint8_t* data, uint32_t size, int key) {
  WriteOwed(s, true);
  if (s.owed.VideoOwed() == 0 && WriteVideoFrame(data, size, key)) return true;
  s.owed.VideoRefused();
  return false;
}

void CAVIFile::WriteAudioBlock(WriterSession& s, const uint8_t* data, uint32_t size) {
  WriteOwed(s, false);
  if (s.owed.AudioOwed() == 0 && WriteAudio(data, size)) return;
  s.owed.AudioRefused(size);
  m_audioDropped.fetch_add(size, std::memory_order_relaxed);
  m_audioRefusedByFile.fetch_add(size, std::memory_order_relaxed);
}

void CAVIFile::WriteOwed(WriterSession& s, bool videoFirst) {
  const auto writeSlice = [&](bool video) { return video ? WriteOwedVideoSlice(s) : WriteOwedAudioSlice(s); };
  const auto owes = [&](bool video) { return video ? s.owed.VideoOwed() > 0 : s.owed.AudioOwed() > 0; };
  // The stream whose chunk waits goes first: when the file refuses its filler,
  // the disk is still out and nothing more is tried for this chunk. Then the two
  // streams' filler alternates slice by slice, as the seconds of a file
  // interleave; a stream the file refuses waits for a later chunk.
  bool firstTaken = s.owed.Any() && writeSlice(videoFirst);  // the file took its last slice
  bool secondTaken = firstTaken;
  while (firstTaken || secondTaken) {
    if (secondTaken) secondTaken = writeSlice(!videoFirst);
    if (!(firstTaken && owes(videoFirst)) && !(secondTaken && owes(!videoFirst))) return;
    // Between slices the lock is free, so the host, whose feed lock channel 0's
    // writer lock is, never waits for more than a slice. Only this thread
    // writes the file, so nothing comes between the filler and what follows it.
    // Taken straight back, the lock would mostly go to this thread again before
    // a waiting host thread has woken: the pause hands it over.
    LeaveCriticalSection(&m_writerLock);
    std::this_thread::sleep_for(kOwedSlicePause);
    EnterCriticalSection(&m_writerLock);
    if (firstTaken) firstTaken = writeSlice(videoFirst);
  }
}

bool CAVIFile::WriteOwedVideoSlice(WriterSession& s) {
  const int32_t chunks = static_cast<int32_t>(std::min(s.owed.VideoOwed(), kOwedSliceChunks));
  if (chunks == 0) return true;
  const int32_t written = WriteEmptyVideoFrames(chunks);
  s.owed.VideoWritten(written);
  return written == chunks;
}

bool CAVIFile::WriteOwedAudioSlice(WriterSession& s) {
  const uint32_t bytes = static_cast<uint32_t>(std::min(s.owed.AudioOwed(), kOwedSliceBytes));
  if (bytes == 0) return true;
  if (!WriteAudio(s.silence.data(), bytes)) return false;
  s.owed.AudioWritten(bytes);
  return true;
}

void CAVIFile::FinishFile(WriterSession& s) {
  if (!s.started) return;
  // No picture comes to tell a step any more: sound waiting for one is placed
  // before the seconds it belongs to are written.
  PlaceAudioAwaitingStep(s);
  FlushSecond(s);
  // Frames spilling past the last second have the second after it.
  while (s.collected > 0) {
    const int32_t last = s.fileSeconds.Current();
    OpenSecond(s, last < INT32_MAX ? last + 1 : last);
    FlushSecond(s);
  }
  WriteSoundSeconds(s, INT32_MAX);
  PlaceAudioHeldAtTheEnd(s);
  WriteOwed(s, true);  // the last second's, when the file takes them now
  // The rest of the sound, up to the end of the last piece that arrived and at
  // least as long as the video (silence where no sound came).
  const int64_t videoSeconds = s.fileSeconds.CurrentIndex() + 1;
  for (int32_t n = s.audio.OldestBlockBytesUpTo(videoSeconds); n > 0; n = s.audio.OldestBlockBytesUpTo(videoSeconds)) {
    WriteAudioBlock(s, s.audio.OldestBlock(), static_cast<uint32_t>(n));
    s.audio.AdvanceBlock();
  }
  CheckFileStillNamed();
}

void CAVIFile::CheckFileStillNamed() {
  if (m_fileLost || !m_open || m_aviName.empty()) return;
  if (GetFileAttributesW(m_aviName.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  m_fileLost = true;
  PostWriteFailed();
}

void CAVIFile::DecodeSlot(WriterSession& s, const Slot& slot) {
  const uint8_t* data = slot.data.data();
  const int32_t size = slot.entry.size;
  const bool startsWithSps =
      size >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1 && (data[4] & 0x1F) == 7;
  if (startsWithSps) {
    int32_t pps = -1;
    for (int32_t k = 0; k <= kPpsSearchEnd && k + 4 < size; ++k) {
      if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 0 && data[k + 3] == 1 && (data[k + 4] & 0x1F) == 8) {
        pps = k;
        break;
      }
    }
    if (pps < 0) return;
    int32_t width = 0, height = 0;
    UnescapeNal(&s.nal, data + 4, pps - 4);
    ParseSps(&s.nal, &width, &height);
    if (width > 0 && height > 0 && (s.decoder == nullptr || width != s.decoderWidth || height != s.decoderHeight)) {
      avcdec_destroy(s.decoder);
      AvcConfig config{};
      config.max_width_mbs = static_cast<uint32_t>(width / 16);
      config.max_height_mbs = static_cast<uint32_t>(height / 16);
      config.ref_frames = 2;
      s.decoder = avcdec_create(&config);
      s.decoderWidth = width;
      s.decoderHeight = height;
    }
    s.decoderReady = true;
  }
  if (s.decoder == nullptr || !s.decoderReady) return;
  AvcPicture picture{};
  if (avcdec_decode(s.decoder, data, static_cast<uint32_t>(size), 0, 0, &picture, 1) == AVCDEC_BAD_ARGUMENT) {
    avcdec_destroy(s.decoder);
    s.decoder = nullptr;
    s.decoderWidth = s.decoderHeight = 0;
  }
}
