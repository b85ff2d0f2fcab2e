/*
 * Turns pointer gestures on a single-view picture into a new zoomed area: a pan drag, a wheel step
 * or a dragged zoom box. Each gesture builds a raw rectangle and then passes it through
 * OddAdjusted and then ClampedInto, in that order. The functions keep no state. PanZoomRect writes
 * only when it returns true. ZoomBoxRect can set the percent even when it then returns false.
 */
#include "videoctrl/control/zoom_steps.h"

#include <algorithm>
#include <cmath>

namespace vidrack {
namespace {

LONG Trunc(double value) { return static_cast<LONG>(std::trunc(value)); }

RECT Moved(const RECT& r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

RECT CentredOn(const RECT& around, LONG halfWidth, LONG halfHeight) {
  const LONG cx = (around.left + around.right) / 2;
  const LONG cy = (around.top + around.bottom) / 2;
  return RECT{cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight};
}

}  // namespace

RECT OddAdjusted(RECT zoom) {
  if (zoom.left > 0 && zoom.left % 2 == 1) zoom = Moved(zoom, 1, 0);
  if (zoom.top > 0 && zoom.top % 2 == 1) zoom = Moved(zoom, 0, 1);
  return zoom;
}

// The steps run in this order, so for an area wider than the picture the right-edge move, which
// comes last for x, decides where the area ends.
RECT ClampedInto(RECT zoom, const RECT& picture) {
  if (zoom.left < 0) zoom = Moved(zoom, -zoom.left, 0);
  if (zoom.top < 0) zoom = Moved(zoom, 0, -zoom.top);
  if (zoom.right > picture.right) zoom = Moved(zoom, -(zoom.right - picture.right), 0);
  if (zoom.bottom > picture.bottom) zoom = Moved(zoom, 0, -(zoom.bottom - picture.bottom));
  return zoom;
}

bool PanZoomRect(RECT* zoom, const RECT& picture, SIZE client, int percent, POINT press, POINT at) {
  const LONG width = picture.right - picture.left;
  const LONG height = picture.bottom - picture.top;
  if (width <= 0 || height <= 0 || client.cx <= 0 || client.cy <= 0) return false;
  // The pan factor is (100 - P) / 300. At P = 40 it is 30 / 150 = 0.2. With a 1920-wide picture in
  // a 960-wide client (sx = 2), press.x - at.x = 50 moves the area trunc(0.2 * 2 * 50) = 20 pixels
  // right.
  float f = static_cast<float>((100 - percent) * 0.5);
  f = f / 150.0f;
  const float sx = static_cast<float>(static_cast<double>(width) / client.cx);
  const float sy = static_cast<float>(static_cast<double>(height) / client.cy);
  const LONG dx = static_cast<LONG>(std::trunc(f * sx * static_cast<float>(press.x - at.x)));
  const LONG dy = static_cast<LONG>(std::trunc(sy * static_cast<float>(press.y - at.y) * f));
  *zoom = ClampedInto(OddAdjusted(Moved(*zoom, dx, dy)), picture);
  return true;
}

RECT WheelZoomRect(const RECT& zoom, const RECT& picture, int percent) {
  // k is the area's size in thousandths of the picture. P = 40 gives k = 600, so a 1920 x 1080
  // picture gets half sizes 576 and 324, an area of 1152 x 648, which is 60 % of each side.
  const float k = static_cast<float>(1000 - 10 * percent);
  const double width = picture.right - picture.left;
  const double height = picture.bottom - picture.top;
  const LONG halfWidth = Trunc(width / 1000 * k * 0.5);
  const LONG halfHeight = Trunc(k * (height / 1000) * 0.5);
  return ClampedInto(OddAdjusted(CentredOn(zoom, halfWidth, halfHeight)), picture);
}

bool ZoomBoxRect(RECT* zoom, int* percent, const RECT& picture, SIZE client, POINT press, POINT at) {
  const LONG width = picture.right - picture.left;
  const LONG height = picture.bottom - picture.top;
  if (width <= 0 || height <= 0 || client.cx <= 0 || client.cy <= 0) return false;
  const LONG x0 = std::min(press.x, at.x), x1 = std::max(press.x, at.x);
  const LONG y0 = std::min(press.y, at.y), y1 = std::max(press.y, at.y);
  const float sx = static_cast<float>(static_cast<double>(width) / client.cx);
  const float sy = static_cast<float>(static_cast<double>(height) / client.cy);
  RECT z = *zoom;
  z.left -= static_cast<LONG>(std::trunc(static_cast<float>(0 - x0) * sx));
  z.right -= static_cast<LONG>(std::trunc(static_cast<float>(client.cx - x1) * sx));
  z.top -= static_cast<LONG>(std::trunc(static_cast<float>(0 - y0) * sy));
  z.bottom -= static_cast<LONG>(std::trunc(static_cast<float>(client.cy - y1) * sy));
  // Example: picture 1920 wide, client 960 (sx = 2), area left 0 and right 1920, box from x 240 to
  // 720. The left edge becomes 480 and the right 1440, so the span is 50 and the percent 50.
  const LONG span = Trunc(static_cast<double>(z.right - z.left) / width * 100);
  if (span < 0) return false;
  *percent = 100 - span;
  // The picture size is divided by 100 first, in integers. With 1920 this gives 19 * 50 / 2 = 475,
  // not 480.
  const LONG halfWidth = (width / 100) * span / 2;
  const LONG halfHeight = (height / 100) * span / 2;
  const RECT box = OddAdjusted(CentredOn(z, halfWidth, halfHeight));
  // A span of 0 gives zero half sizes and so an empty box; the percent was already written above.
  if (box.left == box.right || box.top == box.bottom) return false;
  *zoom = ClampedInto(box, picture);
  return true;
}

}  // namespace vidrack
