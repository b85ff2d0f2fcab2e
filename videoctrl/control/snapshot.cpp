// Snapshots of the video control: vx_capture posts a request that the window thread turns
// into a BMP file (through the save dialog when no file name was given); GetSnapshotInto
// copies the pixels into a caller's buffer. The display engine builds and stamps the
// picture under its lock; the control owns the dialog and the file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win/directory_chain.h"
#include "platform/win/save_dialog.h"
#include "videoctrl/control/capture_bitmap.h"
#include "videoctrl/control/capture_folder.h"
#include "videoctrl/control/zel_ctrl.h"
#include "videoctrl/display/display_engine.h"

namespace {

// Characters of a capture path kept from the host's string.
constexpr size_t kCapturePathKept = 258;
// Characters of the proposed name put into the dialog's buffer.
constexpr size_t kProposedNameKept = 255;

constexpr WCHAR kDialogTitle[] = u"Capture Screen";
constexpr WCHAR kDialogFilter[] = u"Capture File (*.bmp)\0*.BMP;*.*\0All Files\0*.*\0";
constexpr DWORD kDialogFlags = OFN_OVERWRITEPROMPT | OFN_SHOWHELP;

SnapshotStamp StampOf(LONG t, LONG dlsFlag, int32_t timeFormat) {
  return SnapshotStamp{t != 0 || dlsFlag != 0, t, dlsFlag, timeFormat};
}

size_t Length(const WCHAR* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return n;
}

// Copies the locked target bottom-up into `buffer`; false (buffer untouched) when the rows
// do not fit in `capacity` bytes or the target cannot be locked.
bool CopyRowsBottomUp(IDirect3DSurface9* target, BYTE* buffer, size_t capacity, LONG* width, LONG* height,
                      LONG* bpp) {
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  *width = static_cast<LONG>(desc.Width);
  *height = static_cast<LONG>(desc.Height);
  *bpp = vidrack::SnapshotBitsPerPixel(desc.Format);
  const size_t rowBytes = static_cast<size_t>(desc.Width) * static_cast<size_t>(*bpp) / 8;
  if (rowBytes == 0 || capacity / rowBytes < desc.Height) return false;
  D3DLOCKED_RECT locked{};
  if (target->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return true;  // nothing copied
  const auto* source = static_cast<const uint8_t*>(locked.pBits);
  for (UINT row = 0; row < desc.Height; ++row)
    std::memcpy(buffer + static_cast<size_t>(desc.Height - 1 - row) * rowBytes,
                source + static_cast<ptrdiff_t>(row) * locked.Pitch, rowBytes);
  target->UnlockRect();
  return true;
}

}  // namespace

HRESULT Czel_ctrl::vx_capture(BSTR arr, LONG t, LONG dlsFlag, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (!m_pEngine) {
    *ret_val = -1;
    return S_OK;
  }
  const size_t kept = arr != nullptr ? Length(arr, kCapturePathKept) : 0;
  std::fill(std::begin(m_capturePath), std::end(m_capturePath), 0);
  std::copy_n(arr != nullptr ? arr : u"", kept, m_capturePath);
  PostMessage(WM_CAPTURE_REQUEST, static_cast<WPARAM>(static_cast<uint32_t>(t)),
              static_cast<LPARAM>(dlsFlag));
  return S_OK;
}

LRESULT Czel_ctrl::OnCaptureRequest(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const LONG t = static_cast<LONG>(static_cast<uint32_t>(wParam));
  const LONG dlsFlag = static_cast<LONG>(lParam);
  WCHAR folder[vidrack::kCaptureFolderChars]{};
  vidrack::GetCaptureFolder(folder);
  CreateDirectoryChain(folder);
  WCHAR file[vidrack::kCaptureFolderChars]{};
  vidrack::ProposedCaptureName(t, file);

  if (m_capturePath[0] != 0) {
    CreateDirectoryChain(m_capturePath);
    std::fill(std::begin(file), std::end(file), 0);
    std::copy_n(m_capturePath, Length(m_capturePath, vidrack::kCaptureFolderChars - 1), file);
  } else {
    file[kProposedNameKept] = 0;
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrTitle = kDialogTitle;
    dialog.lpstrFilter = kDialogFilter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = vidrack::kCaptureFolderChars;
    dialog.lpstrInitialDir = folder;
    dialog.lpstrDefExt = u"bmp";
    dialog.Flags = kDialogFlags;
    if (!GetSaveFileNameW(&dialog)) return 1;
  }
  if (!m_pEngine) return 1;

  BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits;
  bool read = false;
  const SnapshotStatus status =
      m_pEngine->TakeSnapshot(SnapshotKind::kCapture, StampOf(t, dlsFlag, m_timeFormat),
                              [&](IDirect3DSurface9* target) { read = vidrack::ReadTargetAsDib(target, &header, &bits); });
  if (status == SnapshotStatus::kNoAdapter || status == SnapshotStatus::kNoBackBuffer) return 1;
  if (read) vidrack::WriteBmpFile(file, header, bits);
  return 0;
}

HRESULT Czel_ctrl::GetSnapshotInto(LONG, BYTE* buffer, size_t capacity, LONG* width, LONG* height, LONG* bpp, LONG,
                                   LONG time, LONG dlsFlag, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = -1;
  if (buffer == nullptr || !m_pEngine) return S_OK;
  LONG w = 0, h = 0, b = 0;
  bool copied = false;
  const SnapshotStatus status = m_pEngine->TakeSnapshot(
      SnapshotKind::kBackBuffer, StampOf(time, dlsFlag, m_timeFormat),
      [&](IDirect3DSurface9* target) { copied = CopyRowsBottomUp(target, buffer, capacity, &w, &h, &b); });
  if (status == SnapshotStatus::kNoBackBuffer) return S_FALSE;
  if (status != SnapshotStatus::kDone) return S_OK;
  if (width) *width = w;
  if (height) *height = h;
  if (bpp) *bpp = b;
  if (copied) *ret_val = 0;
  return S_OK;
}
