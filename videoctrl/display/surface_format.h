// Surface formats the engine can draw pictures from, in the order they are tried,
// with the XviD colour space and bits per pixel that each one asks of the decoders.
#pragma once
#include <array>

#include "videoctrl/display/display_engine.h"

namespace display {

inline constexpr int kXvidCspYuy2 = 8;
inline constexpr int kXvidCspBgra = 64;
inline constexpr int kXvidCspBgr = 512;
inline constexpr int kXvidCspRgb565 = 2048;

inline constexpr std::array<SurfaceFormat, 4> kSurfaceFormatCandidates{{
    {D3DFMT_YUY2, kXvidCspYuy2, 16},
    {D3DFMT_X8R8G8B8, kXvidCspBgra, 32},
    {D3DFMT_R5G6B5, kXvidCspRgb565, 16},
    {D3DFMT_R8G8B8, kXvidCspBgr, 24},
}};

}  // namespace display
