// What the display engine needs of the video control that owns it, declared here so
// that the display never includes the control's headers; the control implements it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

class CDisplayEngine;

namespace display {

class DisplayControlLink {
 public:
  // The logo edition the control was given (0: the built-in logo).
  virtual int32_t LogoEdition() = 0;
  // Takes the oldest entry of stream slot `site` into `buffer` (capacity bytes):
  // 0 with *size set, -1 when the slot holds none.
  virtual int PopStreamData(int32_t site, uint8_t* buffer, size_t capacity, uint32_t* size) = 0;
  // Counts one decoded picture for the images-per-second figure (atomic).
  virtual void CountFrame() = 0;
  // The loop a tile's decode thread runs (take entries, decode, convert, store, signal
  // ENGINE_EVENT_FRAME) until the tile's running flag is cleared. An engine without a
  // control has its threads only wait to be stopped.
  virtual DWORD RunDecodeLoop(CDisplayEngine& engine, int tile) = 0;

 protected:
  ~DisplayControlLink() = default;
};

}  // namespace display
