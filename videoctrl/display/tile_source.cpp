/*
 * Keeps the four tile sources as packed 64-bit atomic words and keeps one decoding (unique) tile
 * per shown source. Map and Unmap read a tile's old source, write its new one, and then call
 * Promote so the old source regains a unique tile. Each step goes through Get and Set, so each
 * tile word changes whole, but the steps are separate stores.
 */
#include "videoctrl/display/tile_source.h"

namespace display {

// The four fields fit 16 bits each: slots 0..63, cameras 0..15, tiles 0..3, -1 for none.
uint64_t TileSources::Pack(const TileSource& s) {
  // Each field is narrowed to int16 and stored as its 16-bit pattern, so -1 is stored as all ones
  // and Unpack's sign extension restores it.
  auto field = [](int32_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(v))); };
  return field(s.site_index) | (field(s.device_ch) << 16) | (field(s.source) << 32) | (field(s.unique) << 48);
}

TileSource TileSources::Unpack(uint64_t word) {
  auto field = [word](int shift) { return static_cast<int32_t>(static_cast<int16_t>(word >> shift)); };
  return TileSource{field(0), field(16), field(32), field(48)};
}

TileSources::TileSources() {
  // Every tile starts empty, unique, and pointing at itself.
  for (int i = 0; i < kTileCount; ++i) m_words[i].store(Pack(TileSource{-1, -1, i, 1}));
}

TileSource TileSources::Get(int tile) const {
  // An out-of-range tile reads as empty, unique and self-pointing rather than indexing past
  // m_words.
  if (tile < 0 || tile >= kTileCount) return TileSource{-1, -1, tile, 1};
  return Unpack(m_words[tile].load(std::memory_order_acquire));
}

void TileSources::Set(int tile, const TileSource& source) {
  if (tile < 0 || tile >= kTileCount) return;
  m_words[tile].store(Pack(source), std::memory_order_release);
}

void TileSources::Map(int tile, int32_t site, int32_t device) {
  if (tile < 0 || tile >= kTileCount) return;
  // The old source is read first because Promote needs to know whether this tile was its decoder.
  const TileSource old = Get(tile);
  TileSource next{site, device, tile, 1};
  // Joins the first unique tile already showing the new source as a copy. With none found, the
  // tile stays unique and points at itself.
  for (int k = 0; k < kTileCount; ++k) {
    const TileSource other = Get(k);
    if (other.unique == 1 && other.SameSource(site, device)) {
      next.source = k;
      next.unique = 0;
      break;
    }
  }
  Set(tile, next);
  if (old.unique == 1) Promote(old.site_index, old.device_ch);
}

void TileSources::Unmap(int tile) {
  if (tile < 0 || tile >= kTileCount) return;
  const TileSource old = Get(tile);
  Set(tile, TileSource{-1, -1, tile, 1});
  if (old.unique == 1) Promote(old.site_index, old.device_ch);
}

// Example: tiles 0 and 2 copy tile 1, and tile 1 is unmapped. No unique tile remains, so tile 0
// becomes unique and tile 2 now points at 0.
void TileSources::Promote(int32_t site, int32_t device) {
  int first = -1;
  for (int k = 0; k < kTileCount; ++k) {
    const TileSource s = Get(k);
    if (!s.SameSource(site, device)) continue;
    // Returns as soon as any matching tile is still unique, so a source that keeps its decoder is
    // left untouched.
    if (s.unique == 1) return;  // the source still has its unique tile
    if (first < 0) first = k;
  }
  if (first < 0) return;
  for (int k = 0; k < kTileCount; ++k) {
    TileSource s = Get(k);
    if (!s.SameSource(site, device)) continue;
    s.source = first;
    s.unique = k == first ? 1 : 0;
    Set(k, s);
  }
}

}  // namespace display
