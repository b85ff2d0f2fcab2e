// The channel writer's thread: takes entries from the queue, collects the video
// frames of each second and writes every second as exactly 30 chunks (frames at
// the position of their milliseconds or the next free one, empty chunks
// elsewhere), every third second followed by three seconds of audio.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "avcdec/avcdec.h"
#include "platform/win/synch.h"
#include "videoctrl/backup/avi_file.h"
#include "videoctrl/control/nal_reader.h"
#include "videoctrl/control/stream_probe.h"

namespace {
// Audio is copied in only while fewer than kAviAudioBlockBytes have been gathered since the last
// flush, and never past this many bytes, so later audio before the flush is dropped.
constexpr int32_t kAudioGatherBytes = 80000;
// After each audio flush the block is refilled with this byte, so a stretch that received no audio
// is written as this value.
constexpr uint8_t kMuLawSilence = 0x7F;
constexpr int32_t kSpsNalBytes = 512;
constexpr int32_t kPpsSearchEnd = 128;
// ChunkPosition divides by this, mapping milliseconds 0..999 to chunks 0..29; for example, 500 ms
// gives 15 and 999 ms gives 29.
constexpr double kMillisecondsPerChunk = 33.33333206176758;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

Buffer ZeroedBuffer(size_t size) { return Buffer(static_cast<uint8_t*>(std::calloc(1, size))); }

int ChunkPosition(WORD milliseconds) { return static_cast<int>(milliseconds / kMillisecondsPerChunk); }
}  // namespace

// Buffers and per-file counters of one run of the writer thread.
struct CAVIFile::WriterSession {
  Buffer popBuffer;
  std::vector<Buffer> slotBuffers;
  // Frames collected for the current second, in arrival order; each slot's data points into the
  // matching slotBuffers entry.
  AviFrameRecord slots[kAviSecondSlots] = {};
  Buffer audio;
  int32_t audioBytes = 0;
  std::vector<uint8_t> nalBuffer;
  NalUnit nal{};
  bool started = false;
  int32_t firstTime = 0;
  // 64-bit so that hostile frame times cannot overflow the arithmetic.
  int64_t skippedSeconds = 0;
  int64_t secondIndex = 0;
  // Number of filled slots; slot collected - 1 holds the most recent frame and is compared against
  // each new one.
  int collected = 0;
  // Decode variant.
  bool decodeVariant = false;
  AvcContext* decoder = nullptr;
  bool decoderReady = false;
  int32_t decoderWidth = 0;
  int32_t decoderHeight = 0;

  // Returns false as soon as any buffer cannot be had; the buffers already allocated are freed by
  // their unique_ptrs when the session ends.
  bool Allocate() {
    popBuffer = ZeroedBuffer(kAviEntryDataMax);
    audio = Buffer(static_cast<uint8_t*>(std::malloc(kAudioGatherBytes)));
    if (!popBuffer || !audio) return false;
    std::memset(audio.get(), kMuLawSilence, kAudioGatherBytes);
    slotBuffers.reserve(kAviSecondSlots);
    for (int i = 0; i < kAviSecondSlots; ++i) {
      slotBuffers.push_back(ZeroedBuffer(kAviEntryDataMax));
      if (!slotBuffers.back()) return false;
      slots[i].data = slotBuffers.back().get();
    }
    nalBuffer.assign(kSpsNalBytes, 0);
    nal.buffer = nalBuffer.data();
    nal.buffer_size = kSpsNalBytes;
    return true;
  }

  // The copy relies on entry.size not exceeding kAviEntryDataMax, the size of every slot buffer.
  void StoreSlot(int index, const AviFrameRecord& record) {
    slots[index].entry = record.entry;
    std::memcpy(slots[index].data, record.data, static_cast<size_t>(record.entry.size));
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
  session->decodeVariant = fieldDoubling_ != 0;
  AviFrameRecord pop{};
  pop.data = session->popBuffer.get();
  // Set even when allocation failed; the loop then only waits for the stop event.
  running_.store(1);

  const HANDLE events[2] = {stopEvent_, dataEvent_};
  for (;;) {
    // Index 0 is the stop event; a data signal or the 1 ms timeout both lead to draining, so the
    // queue is polled at least every millisecond.
    if (WaitForMultipleObjects(2, events, FALSE, 1) == WAIT_OBJECT_0) break;
    if (!allocated) continue;  // nothing can be written; wait for the stop
    while (QueuePendingBytes() > 0) {
      EnterCriticalSection(&writerLock_);
      std::this_thread::yield();
      if (PopEntry(&pop)) HandleEntry(*session, pop);
      LeaveCriticalSection(&writerLock_);
    }
  }
  // The collected, unflushed second and audio gathered since the last audio
  // chunk end with the thread, as do entries still queued.
  session.reset();
  running_.store(0);
}

void CAVIFile::HandleEntry(WriterSession& s, AviFrameRecord& record) {
  int32_t key = record.entry.key;
  // A key flag read from the data's start codes replaces the one the entry came with.
  if (ProbeStartCode(record.data, record.entry.size, &key) >= 0) record.entry.key = key;
  if (record.entry.audio) {
    if (s.audioBytes < kAviAudioBlockBytes) {
      const int32_t n = std::min(record.entry.size, kAudioGatherBytes - s.audioBytes);
      std::memcpy(s.audio.get() + s.audioBytes, record.data, static_cast<size_t>(n));
      s.audioBytes += n;
    }
    return;
  }
  HandleVideoEntry(s, record);
}

void CAVIFile::HandleVideoEntry(WriterSession& s, const AviFrameRecord& record) {
  const AviRingEntry& entry = record.entry;
  if (!s.started) {
    s.started = true;
    s.firstTime = entry.time;
    WriteCaption(0, entry.time);
    s.StoreSlot(0, record);
    s.collected = 1;
    return;
  }
  const AviRingEntry& last = s.slots[s.collected - 1].entry;
  const int64_t d = static_cast<int64_t>(entry.time) - last.time;
  // A frame in the same second with later milliseconds is appended; once all slots are full it is
  // dropped.
  if (d == 0 && entry.datetime.wMilliseconds > last.datetime.wMilliseconds) {
    if (s.collected < kAviSecondSlots) s.StoreSlot(s.collected++, record);
  } else if (d == 0) {
    s.StoreSlot(0, record);
    s.collected = 1;
    s.secondIndex = static_cast<int64_t>(entry.time) - s.skippedSeconds - s.firstTime;
  } else if (d >= 1) {
    // Example: last at 100, entry at 103, so two seconds count as skipped; the flush below still
    // uses the previous second's index.
    s.skippedSeconds += d - 1;
    FlushSecond(s);
    s.StoreSlot(0, record);
    s.collected = 1;
    s.secondIndex = static_cast<int64_t>(entry.time) - s.skippedSeconds - s.firstTime;
    if (open_) WriteCaption(static_cast<int32_t>(s.secondIndex), entry.time);
  }
  // d < 0: a frame from before the second being collected is dropped.
}

// Always writes exactly kAviChunksPerSecond video chunks. For frames at 0 ms and 500 ms: the first
// frame goes in chunk 0, empty chunks fill 1..14, the second frame goes in 15, and empties fill
// 16..29. A frame whose place is already taken goes in the next free chunk.
void CAVIFile::FlushSecond(WriterSession& s) {
  int position = 0;
  const int steps = std::min(s.collected, kAviChunksPerSecond);
  for (int k = 0; k < steps; ++k) {
    const AviFrameRecord& slot = s.slots[k];
    const int wanted = ChunkPosition(slot.entry.datetime.wMilliseconds);
    while (wanted > position && position < kAviChunksPerSecond) {
      WriteVideoFrame(nullptr, 0, 0);
      ++position;
    }
    // Once all chunks are used, the remaining collected frames are dropped.
    if (position >= kAviChunksPerSecond) continue;
    if (s.decodeVariant) {
      // The decode variant keeps no frame data: the frame's place stays an empty
      // chunk, so the second still lasts 30 chunks.
      DecodeSlot(s, slot);
      WriteVideoFrame(nullptr, 0, 0);
    } else {
      WriteVideoFrame(slot.data, static_cast<uint32_t>(slot.entry.size), slot.entry.key);
    }
    ++position;
  }
  while (position < kAviChunksPerSecond) {
    WriteVideoFrame(nullptr, 0, 0);
    ++position;
  }
  // Audio follows seconds with index 2, 5, 8 and so on, each time a full block of
  // kAviAudioBlockBytes.
  if ((s.secondIndex + 1) % 3 == 0) {
    WriteAudio(s.audio.get(), kAviAudioBlockBytes);
    std::memset(s.audio.get(), kMuLawSilence, kAviAudioBlockBytes);
    s.audioBytes = 0;
  }
}

// Only a frame that begins with an SPS can set up or change the decoder. The size read from the
// SPS decides whether the decoder is created again.
void CAVIFile::DecodeSlot(WriterSession& s, const AviFrameRecord& slot) {
  const uint8_t* data = slot.data;
  const int32_t size = slot.entry.size;
  const bool startsWithSps = size >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1 &&
                             (data[4] & 0x1F) == 7;
  if (startsWithSps) {
    int32_t pps = -1;
    // The search for the PPS start code is bounded both by kPpsSearchEnd and by the frame's size.
    for (int32_t k = 0; k <= kPpsSearchEnd && k + 4 < size; ++k) {
      if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 0 && data[k + 3] == 1 && (data[k + 4] & 0x1F) == 8) {
        pps = k;
        break;
      }
    }
    // Without a PPS the frame is not decoded, and the decoder is left as it was.
    if (pps < 0) return;
    int32_t width = 0, height = 0;
    UnescapeNal(&s.nal, data + 4, pps - 4);
    ParseSps(&s.nal, &width, &height);
    if (width > 0 && height > 0 && (s.decoder == nullptr || width != s.decoderWidth || height != s.decoderHeight)) {
      avcdec_destroy(s.decoder);
      AvcConfig config{};
      // Widths and heights are given in 16-pixel macroblocks.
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
  // On AVCDEC_BAD_ARGUMENT the decoder is dropped and its size cleared, so the next frame that
  // starts with an SPS creates a new one.
  if (avcdec_decode(s.decoder, data, static_cast<uint32_t>(size), 0, 0, &picture, 1) == AVCDEC_BAD_ARGUMENT) {
    avcdec_destroy(s.decoder);
    s.decoder = nullptr;
    s.decoderWidth = s.decoderHeight = 0;
  }
}
