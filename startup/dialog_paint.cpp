/*
 * Renders the start-up dialog off-screen and copies the result into the window's pixel store, then
 * signals that the store was presented. PaintStartupDialog draws into a memory bitmap, reads it
 * back as 32-bit rows and copies them, clipped to the window's area, while holding the store's
 * lock. PaintMinimisedIcon instead writes a scaled icon straight into the store. Both release the
 * store lock before calling NotifyPixelStorePresented.
 */
#include "startup/dialog_paint.h"

#include <algorithm>
#include <vector>

#include "platform/gfx/gdi.h"
#include "platform/win/icon.h"
#include "platform/win/pixel_store.h"
#include "platform/win/system_metrics.h"
#include "platform/win/window.h"
#include "startup/dialog_items.h"
#include "startup/startup_dlg.h"

namespace {

constexpr COLORREF kFace = RGB(240, 240, 240);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kButtonFrame = RGB(0, 120, 215);

// The item's rectangle in the dialog's client coordinates, or false when it is missing.
bool ItemRect(HWND dialog, int id, RECT* rect) {
  HWND item = GetDlgItem(dialog, id);
  // Item positions are only known in screen coordinates, so both corners are mapped back into the
  // dialog's client space.
  if (item == nullptr || !GetWindowRect(item, rect)) return false;
  POINT topLeft{rect->left, rect->top};
  POINT bottomRight{rect->right, rect->bottom};
  ScreenToClient(dialog, &topLeft);
  ScreenToClient(dialog, &bottomRight);
  *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  return true;
}

std::u16string ItemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  const int length = GetWindowTextLengthW(item);
  if (length <= 0) return std::u16string();
  // One extra character leaves room for the terminator. The string is then cut to the count
  // GetWindowTextW reports, which can be shorter than the length first returned.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(item, text.data(), length + 1))));
  return text;
}

void DrawItems(HDC dc, HWND dialog, int width, int height) {
  HBRUSH face = CreateSolidBrush(kFace);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, face);
  DeleteObject(face);

  // A negative height asks GDI for a character height of 12 rather than a cell height.
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
  HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kText);

  RECT rect{};
  if (ItemRect(dialog, CStartupDlg::kTextId, &rect)) {
    const std::u16string text = ItemText(dialog, CStartupDlg::kTextId);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CENTER | DT_TOP);
  }
  if (ItemRect(dialog, IDOK, &rect)) {
    HBRUSH frame = CreateSolidBrush(kButtonFrame);
    FrameRect(dc, &rect, frame);
    DeleteObject(frame);
    const std::u16string text = ItemText(dialog, IDOK);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  if (font != nullptr) DeleteObject(font);
}

// Bottom-up 32-bit rows of the bitmap into the window's area of its pixel store.
void CopyToStore(HWND dialog, HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A positive height makes GetDIBits return the rows bottom-up, so client row sourceY is found at
  // row height-1-sourceY.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height));
  // A partial read is dropped, so the store keeps its old content rather than half a frame.
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), rows.data(), &info, DIB_RGB_COLORS) != height) return;
  PixelStoreLock store(dialog);
  if (!store.Valid()) return;
  const RECT area = store.WindowArea();
  const POINT origin = store.WindowOrigin();
  // Only pixels inside both the store's window area and the bitmap are written. The origin
  // converts store coordinates into bitmap coordinates.
  for (int y = area.top; y < area.bottom; ++y) {
    const int sourceY = y - origin.y;
    if (sourceY < 0 || sourceY >= height) continue;
    const uint32_t* source = &rows[static_cast<size_t>(height - 1 - sourceY) * static_cast<size_t>(width)];
    uint32_t* target = store.Bits() + static_cast<size_t>(y) * static_cast<size_t>(store.StridePixels());
    for (int x = area.left; x < area.right; ++x) {
      const int sourceX = x - origin.x;
      // The top byte is cleared, so every copied pixel has zero in its alpha position.
      if (sourceX >= 0 && sourceX < width) target[x] = source[sourceX] & 0x00FFFFFFu;
    }
  }
}

}  // namespace

void PaintStartupDialog(HWND dialog) {
  RECT client{};
  if (!GetClientRect(dialog, &client)) return;
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawItems(dc, dialog, width, height);
    SelectObject(dc, old);
    CopyToStore(dialog, dc, bitmap, width, height);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  // The store is reported as presented even when the bitmap could not be made and nothing new was
  // copied.
  NotifyPixelStorePresented(dialog);
}

void PaintMinimisedIcon(HWND dialog, HICON icon) {
  const IconImage* image = GetIconImage(icon);
  RECT client{};
  if (image == nullptr || image->width <= 0 || image->height <= 0 || !GetClientRect(dialog, &client)) return;
  const int iconWidth = GetSystemMetrics(SM_CXICON);
  const int iconHeight = GetSystemMetrics(SM_CYICON);
  // Adding 1 rounds the centring offset up. For example, a client width of 100 and an icon width
  // of 32 give (100-32+1)/2 = 34.
  const int left = (client.right - client.left - iconWidth + 1) / 2;
  const int top = (client.bottom - client.top - iconHeight + 1) / 2;
  {
    PixelStoreLock store(dialog);
    if (!store.Valid()) return;
    const RECT area = store.WindowArea();
    const POINT origin = store.WindowOrigin();
    for (int y = 0; y < iconHeight; ++y) {
      const int targetY = origin.y + top + y;
      if (targetY < area.top || targetY >= area.bottom) continue;
      // The image is drawn at the system's icon size, sampled nearest.
      const uint32_t* source = &image->pixels[static_cast<size_t>(y * image->height / iconHeight) *
                                              static_cast<size_t>(image->width)];
      uint32_t* target = store.Bits() + static_cast<size_t>(targetY) * static_cast<size_t>(store.StridePixels());
      for (int x = 0; x < iconWidth; ++x) {
        const int targetX = origin.x + left + x;
        // Nearest sampling maps each target column back into the image. For example, a 16-wide
        // image drawn 32 wide uses source column x/2.
        const uint32_t pixel = source[x * image->width / iconWidth];
        // Pixels with zero alpha leave the existing content in place. All other pixels are written
        // with their alpha byte cleared.
        if (targetX >= area.left && targetX < area.right && (pixel >> 24) != 0) target[targetX] = pixel & 0x00FFFFFFu;
      }
    }
  }
  NotifyPixelStorePresented(dialog);
}
