#include "platform/win/directory_chain.h"

#include "platform/win/file_api.h"

void CreateDirectoryChain(const WCHAR* path) {
  if (path == nullptr) return;
  int length = 0;
  while (path[length] != 0) {
    if (++length > kMaxDirectoryChainLength) return;  // refused rather than cut
  }
  // The folder to create is everything before the separator, kept as a
  // NUL-terminated working copy.
  WCHAR working[kMaxDirectoryChainLength + 1] = {};
  for (int i = 0; i < length; ++i) {
    const WCHAR c = path[i];
    const bool separator = c == u'\\' || c == u'/';
    const bool after_drive = i > 0 && path[i - 1] == u':';
    if (separator && !after_drive && i > 0) CreateDirectoryW(working, nullptr);
    working[i] = c;
  }
}
