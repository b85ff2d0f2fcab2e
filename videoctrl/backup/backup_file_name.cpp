#include "videoctrl/backup/backup_file_name.h"

#include <algorithm>
#include <cstdio>

namespace {

// Drive paths map into the platform's drive folders: a backup with no folder
// goes to the root of drive C:, never to the root of the machine's file system.
constexpr char16_t kEmptyFolder[] = u"C:";
// Units a channel's base path needs behind its folder to keep a name of its own:
// the separator, "CHnn" and the dot.
constexpr size_t kChannelNameUnits = 6;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-8 bytes of one UTF-16 unit that is not part of a surrogate pair (a pair
// makes 4 bytes). A lone surrogate reaches the file system as U+FFFD: 3 bytes.
size_t Utf8Bytes(char16_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  return 3;
}

// The longest prefix of `text` of at most `maxBytes` UTF-8 bytes and `maxUnits`
// units that does not split a surrogate pair.
size_t FittingPrefix(std::u16string_view text, size_t maxBytes, size_t maxUnits) {
  size_t bytes = 0;
  size_t units = 0;
  while (units < text.size()) {
    const bool pair = IsHighSurrogate(text[units]) && units + 1 < text.size() && IsLowSurrogate(text[units + 1]);
    const size_t step = pair ? 2 : 1;
    const size_t stepBytes = pair ? 4 : Utf8Bytes(text[units]);
    if (units + step > maxUnits || bytes + stepBytes > maxBytes) break;
    units += step;
    bytes += stepBytes;
  }
  return units;
}

}  // namespace

std::u16string SafeNameComponent(std::u16string_view name) {
  std::u16string safe(name);
  for (char16_t& c : safe)
    if (IsSeparator(c) || c < 0x20 || c == 0x7F) c = u'_';
  for (size_t i = 0; i + 1 < safe.size(); ++i) {
    if (safe[i] != u'.' || safe[i + 1] != u'.') continue;
    while (i < safe.size() && safe[i] == u'.') safe[i++] = u'_';
  }
  return safe;
}

std::u16string FitBasePath(std::u16string_view path, size_t maxUnits) {
  if (maxUnits == 0) return std::u16string();
  size_t componentStart = 0;
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) {
      componentStart = i;
      break;
    }
  }
  const std::u16string_view folder = path.substr(0, componentStart);
  const std::u16string_view component = path.substr(componentStart);
  if (folder.size() + 1 > maxUnits) {
    std::u16string cut(path.substr(0, FittingPrefix(path, static_cast<size_t>(-1), maxUnits - 1)));
    return cut + u".";
  }
  const size_t componentBytes = kFileNameBytesMax - 1 - kBackupExtensionUnits;
  const size_t keep = FittingPrefix(component, componentBytes, maxUnits - 1 - folder.size());
  std::u16string base(folder);
  base += component.substr(0, keep);
  base += u".";
  return base;
}

std::u16string CameraBasePath(std::u16string_view folder, int ch, std::u16string_view cameraName) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ch + 1);
  // The camera name names a file inside the folder, never a path of its own.
  std::u16string base(folder.empty() ? std::u16string_view(kEmptyFolder) : folder);
  const size_t folderUnits = base.size();
  base += u"\\CH";
  for (const char* c = number; *c != '\0'; ++c) base += static_cast<char16_t>(*c);
  base += u"_" + SafeNameComponent(cameraName);
  return FitBasePath(base, std::max(kBackupPathUnitsMax, folderUnits + kChannelNameUnits));
}
