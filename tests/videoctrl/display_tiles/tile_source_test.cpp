// Which tile decodes which source: one unique tile per shown source, promotion on unmap.
#include <gtest/gtest.h>

#include <random>

#include "videoctrl/display/tile_source.h"

namespace {

using display::TileSource;
using display::TileSources;

// Every shown source has exactly one unique tile and every tile showing it names that
// tile; an unmapped tile is (-1, -1, itself, 1).
void ExpectInvariant(const TileSources& s) {
  for (int t = 0; t < 4; ++t) {
    const TileSource a = s.Get(t);
    if (a.site_index < 0) {
      EXPECT_EQ(a, (TileSource{-1, -1, t, 1})) << "tile " << t;
      continue;
    }
    int unique = -1, count = 0;
    for (int k = 0; k < 4; ++k) {
      const TileSource b = s.Get(k);
      if (b.SameSource(a.site_index, a.device_ch) && b.unique == 1) {
        unique = k;
        ++count;
      }
    }
    ASSERT_EQ(count, 1) << "tile " << t;
    EXPECT_EQ(a.source, unique) << "tile " << t;
    EXPECT_EQ(a.unique, t == unique ? 1 : 0);
  }
}

TEST(TileSources, CopiesJoinTheUniqueTileAndArePromotedOnUnmap) {
  TileSources s;
  for (int t = 0; t < 4; ++t) EXPECT_EQ(s.Get(t), (TileSource{-1, -1, t, 1}));
  s.Map(0, 1, 3);
  s.Map(2, 1, 3);
  EXPECT_EQ(s.Get(0), (TileSource{1, 3, 0, 1}));
  EXPECT_EQ(s.Get(2), (TileSource{1, 3, 0, 0}));
  s.Unmap(0);
  EXPECT_EQ(s.Get(0), (TileSource{-1, -1, 0, 1}));
  EXPECT_EQ(s.Get(2), (TileSource{1, 3, 2, 1}));
  s.Map(1, 1, 4);
  EXPECT_EQ(s.Get(1), (TileSource{1, 4, 1, 1}));
}

TEST(TileSources, RemappingTheUniqueTileToItsOwnSourceKeepsItUnique) {
  TileSources s;
  s.Map(1, 2, 5);
  s.Map(1, 2, 5);
  EXPECT_EQ(s.Get(1), (TileSource{2, 5, 1, 1}));
  // With a copy at a lower index, the copy takes over and the remapped tile follows it.
  s.Map(0, 2, 5);
  s.Map(1, 2, 5);
  ExpectInvariant(s);
  EXPECT_EQ(s.Get(0), (TileSource{2, 5, 0, 1}));
  EXPECT_EQ(s.Get(1), (TileSource{2, 5, 0, 0}));
}

TEST(TileSources, RandomMapAndUnmapSequencesKeepTheInvariant) {
  std::mt19937 random(20261214);
  for (int run = 0; run < 200; ++run) {
    TileSources s;
    for (int step = 0; step < 60; ++step) {
      const int tile = static_cast<int>(random() % 4);
      if (random() % 3 == 0) {
        s.Unmap(tile);
      } else {
        s.Map(tile, static_cast<int32_t>(random() % 3), static_cast<int32_t>(random() % 2));
      }
      ExpectInvariant(s);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
