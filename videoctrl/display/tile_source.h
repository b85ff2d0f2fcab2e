// What each of the four tiles shows: a stream slot and camera number, and which tile
// decodes it. Several tiles may show one source; exactly one of them (the unique tile)
// decodes it and the others show that tile's pictures.
//
// Each tile's source is read by the decode and render threads while the host's thread
// changes it, so it is kept as one atomic word: a reader sees a whole old or a whole
// new source, never a mix.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

namespace display {

inline constexpr int kTileCount = 4;

struct TileSource {
  int32_t site_index = -1;  // stream slot, -1 for none
  int32_t device_ch = -1;   // camera number, -1 for none
  int32_t source = 0;       // tile whose pictures this tile shows (itself when unique)
  int32_t unique = 1;       // 1 when this tile decodes its source itself

  bool SameSource(int32_t site, int32_t device) const { return site_index == site && device_ch == device; }
  bool operator==(const TileSource&) const = default;
};

// The four tile sources, each changed as one value.
class TileSources {
 public:
  TileSources();

  TileSource Get(int tile) const;
  void Set(int tile, const TileSource& source);

  // Shows (site, device) on `tile` (map) or nothing (unmap), keeping one unique tile
  // per shown source: a tile joins an existing unique tile of the source as a copy or
  // becomes unique itself, and when the tile was the unique one of its old source the
  // first other tile still showing that source takes over. The caller checks the
  // ranges and resets the tile's record and picture.
  void Map(int tile, int32_t site, int32_t device);
  void Unmap(int tile);

 private:
  void Promote(int32_t site, int32_t device);

  static uint64_t Pack(const TileSource& source);
  static TileSource Unpack(uint64_t word);

  std::array<std::atomic<uint64_t>, kTileCount> m_words;
};

}  // namespace display
