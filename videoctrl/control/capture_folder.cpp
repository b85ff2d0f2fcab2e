/*
 * Builds the snapshot folder and file name. The default path is stored first and is replaced only
 * when a known folder plus the capture subfolder fits the buffer. A time stamp becomes its UTC
 * calendar name through UnixTimeToSystemTime.
 */
#include "videoctrl/control/capture_folder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/hresult.h"
#include "platform/win/known_folders.h"
#include "videoctrl/common/time_convert.h"
#include "videoctrl/control/windows_version.h"

namespace vidrack {
namespace {

constexpr char16_t kDefaultFolder[] = u"c:\\Storage\\Capture\\";
constexpr char16_t kCaptureSubfolder[] = u"\\Qarvo\\Capture\\";

// Copies `text` with its terminator when it fits; false (buffer unchanged) otherwise.
bool CopyIfFits(const std::u16string& text, WCHAR (&out)[kCaptureFolderChars]) {
  // Length 259 is the longest accepted, which leaves room for the terminator.
  if (text.size() >= static_cast<size_t>(kCaptureFolderChars)) return false;
  text.copy(out, text.size());
  out[text.size()] = 0;
  return true;
}

bool KnownFolderCaptureFolder(const KNOWNFOLDERID& id, WCHAR (&folder)[kCaptureFolderChars]) {
  PWSTR path = nullptr;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) != S_OK || path == nullptr) return false;
  const bool stored = CopyIfFits(std::u16string(path) + kCaptureSubfolder, folder);
  std::free(path);
  return stored;
}

}  // namespace

void GetCaptureFolder(WCHAR (&folder)[kCaptureFolderChars]) {
  CopyIfFits(kDefaultFolder, folder);
  if (!IsVistaOrLater()) return;
  // LocalAppDataLow is tried only when Documents fails; if both fail, the default stays.
  if (!KnownFolderCaptureFolder(FOLDERID_Documents, folder)) KnownFolderCaptureFolder(FOLDERID_LocalAppDataLow, folder);
}

void ProposedCaptureName(int32_t t, WCHAR (&name)[kCaptureFolderChars]) {
  SYSTEMTIME st{};
  UnixTimeToSystemTime(t, &st);
  char text[64];
  // Example: t = 0 gives "1970-01-01-000000.bmp".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d.bmp", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  // The text is ASCII, so widening it char by char is exact.
  std::u16string wide(text, text + std::char_traits<char>::length(text));
  CopyIfFits(wide, name);
}

}  // namespace vidrack
