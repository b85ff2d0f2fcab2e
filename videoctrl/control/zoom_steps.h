// The arithmetic of zooming and panning a single-view picture. R is the picture's
// rectangle {0, 0, W, H}, Z the zoomed area inside it (both in picture pixels), the
// client size that of the control's window; the zoom percent P means that Z spans
// (100 - P) % of the picture. The factors are single precision where the drawing code
// computes them that way, so the rectangles match what the user sees pixel for pixel.
#pragma once
#include "platform/win/types.h"

namespace vidrack {

// A positive odd left (top) edge moves one pixel right (down), with the opposite edge.
RECT OddAdjusted(RECT zoom);
// Moves the area back inside the picture, left, top, right, bottom in turn, keeping its size.
RECT ClampedInto(RECT zoom, const RECT& picture);

// One pan step: moves the area by the whole distance from the press point to `at`,
// scaled from client to picture pixels and by the zoom. False, with the area unchanged,
// when the picture or the client area is empty.
bool PanZoomRect(RECT* zoom, const RECT& picture, SIZE client, int percent, POINT press, POINT at);

// The area a wheel step gives at zoom percent `percent`: centred on the old area, odd
// edges adjusted and clamped into the picture.
RECT WheelZoomRect(const RECT& zoom, const RECT& picture, int percent);

// A zoom box dragged from `press` to `at`: the area and percent it asks for. False, with
// the area unchanged, when it gives no usable area: an empty picture or client area or a
// negative span (percent unchanged too), or an empty area (percent already set).
bool ZoomBoxRect(RECT* zoom, int* percent, const RECT& picture, SIZE client, POINT press, POINT at);

}  // namespace vidrack
