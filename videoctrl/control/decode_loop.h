// The loop of a tile's decode thread: it takes the entries of the tile's source slot, keeps
// an H.264 decoder sized by the sequence parameter set at the head of key entries, decodes
// every entry, converts the picture into the display's pixel format, stores it in the
// tile's frame store, counts it for the images-per-second figure and wakes the render
// thread. The display engine owns the threads; the control runs this loop on them.
//
// What the tile cannot show leaves its picture as it was: a sequence set larger than the
// display draws gets no decoder (the one there is refuses it), and the decoder refuses
// sets it does not support together with the slices that name them.
#pragma once
#include <cstdint>

#include "avcdec/avcdec.h"
#include "platform/win/types.h"
#include "videoctrl/common/nal_reader.h"

class CDisplayEngine;

namespace vidrack {

// What one pass of a decode thread did; the loop sleeps by it.
enum class DecodePass {
  Idle,          // no source, a copy of another tile, or no such slot
  NoBuffer,      // the entry buffer could not be had
  Stopped,       // the engine lost its control: the running flag was cleared
  NoEntry,       // the slot held nothing
  Dropped,       // a key entry without a picture parameter set close behind its SPS
  NotReady,      // taken, but no decoder or no key entry of this source yet
  NoPicture,     // decoded, no picture came out
  DecoderFailed, // the decoder refused the call and was destroyed
  NoMemory,      // the picture buffer could not be resized; waiting for the next key entry
  Shown,         // a picture went into the tile's frame store
};

class DecodeWorker {
 public:
  static constexpr int32_t kEntryBufferSize = 0x80000;
  static constexpr int32_t kNalBufferSize = 128;
  static constexpr uint32_t kReferenceFrames = 2;

  explicit DecodeWorker(int tile);
  ~DecodeWorker();
  DecodeWorker(const DecodeWorker&) = delete;
  DecodeWorker& operator=(const DecodeWorker&) = delete;

  // One pass without its pauses (steps after taking the tile's source).
  DecodePass Pass(CDisplayEngine& engine);

  // Observers for tests.
  const AvcContext* Decoder() const { return m_decoder; }
  int32_t DecoderWidth() const { return m_decoderWidth; }
  int32_t DecoderHeight() const { return m_decoderHeight; }
  int32_t PictureWidth() const { return m_pictureWidth; }
  int32_t PictureHeight() const { return m_pictureHeight; }
  bool Ready() const { return m_ready; }
  int DecodersCreated() const { return m_decodersCreated; }

 private:
  // Reads the size of a key entry and (re)creates the decoder for a size the display
  // shows; false when the entry is to be dropped.
  bool TakeKeyEntry(const uint8_t* entry, int32_t size);
  void DestroyDecoder();
  DecodePass ShowPicture(CDisplayEngine& engine, const AvcPicture& picture, int32_t camera);

  int m_tile;
  NalUnit m_nal{};
  uint8_t* m_entry = nullptr;
  uint8_t* m_picture = nullptr;
  AvcContext* m_decoder = nullptr;
  int32_t m_decoderWidth = 0, m_decoderHeight = 0;
  int32_t m_pictureWidth = 0, m_pictureHeight = 0;
  bool m_ready = false;
  int32_t m_lastSite = 0, m_lastDevice = 0;
  int m_decodersCreated = 0;
};

// Height shown for a decoded height (after the bottom crop): the padded heights of the
// common sizes lose their padding rows.
int32_t ShownHeight(int32_t decoded);
// Bytes per pixel of an XviD packed colour space (XvidPackedBytesPerPixel); bitsPerPixel / 8
// for any other.
int BytesPerPixelOf(int colourSpace, int bitsPerPixel);

// The thread's loop: runs until the tile's running flag is cleared. The control runs it
// on the engine's decode threads through its display link.
DWORD RunDecodeLoop(CDisplayEngine& engine, int tile);

}  // namespace vidrack
