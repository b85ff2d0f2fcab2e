/*
 * Implements the BSTR functions on malloc. Each string is one block holding a 32-bit byte count,
 * then the characters, then zero bytes, and the BSTR points just past the count, so it reads as a
 * zero-terminated UTF-16 string. The length functions read the count back from just before the
 * pointer, and SysFreeString steps back the same way. The com helpers convert to and from UTF-8
 * and wrap ownership.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/text.h"

namespace {

// Layout: [4-byte byte count][characters][two zero bytes]; the BSTR points at the characters.
constexpr size_t kPrefix = sizeof(uint32_t);
// This leaves headroom, so the block size of bytes plus 7 stays below the uint32_t maximum.
constexpr UINT kMaxBytes = std::numeric_limits<uint32_t>::max() - 16;

BSTR AllocateBytes(UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  // Three zero bytes follow the characters. Example: 3 characters give 6 bytes and a block of 4 +
  // 6 + 3 = 13 bytes. For an odd count such as 5, bytes 5 to 7 are zero, so the char16_t at byte 6
  // is still a whole zero.
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(char16_t) + 1));
  if (!block) return nullptr;
  uint32_t count = bytes;
  std::memcpy(block, &count, kPrefix);
  std::memset(block + kPrefix + bytes, 0, sizeof(char16_t) + 1);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

size_t Length(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t len = Length(text);
  // The length is checked while it is still a size_t, before the cast to UINT could truncate it.
  if (len > kMaxBytes / 2) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(len));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  // After this check, len * 2 cannot overflow a UINT.
  if (len > kMaxBytes / 2) return nullptr;
  BSTR b = AllocateBytes(len * 2);
  if (!b) return nullptr;
  if (text)
    std::memcpy(b, text, static_cast<size_t>(len) * 2);
  else
    std::memset(b, 0, static_cast<size_t>(len) * 2);
  return b;
}

BSTR SysAllocStringByteLen(const char* data, UINT len) {
  BSTR b = AllocateBytes(len);
  if (!b) return nullptr;
  if (data)
    std::memcpy(b, data, len);
  else
    std::memset(b, 0, len);
  return b;
}

void SysFreeString(BSTR text) {
  // A null BSTR is ignored.
  if (text) std::free(reinterpret_cast<char*>(text) - kPrefix);
}

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  BSTR copy = SysAllocString(text);
  // A null text gives a null copy and counts as success: *target is freed and set to NULL, the
  // empty string.
  if (text && !copy) return FALSE;
  SysFreeString(*target);
  *target = copy;
  return TRUE;
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<char*>(text) - kPrefix, kPrefix);
  return count;
}

// An odd byte count rounds down, e.g. 5 bytes give 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

namespace com {

BSTR BstrFromUtf8(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR text) { return Utf16ToUtf8(BstrView(text)); }

std::u16string_view BstrView(BSTR text) {
  // A NULL BSTR gives an empty view, matching the rule that NULL means the empty string.
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

Bstr::Bstr(std::u16string_view text)
    : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

Bstr::Bstr(const Bstr& other)
    : value_(other.value_ ? SysAllocStringLen(other.value_, other.length()) : nullptr) {}

}  // namespace com
