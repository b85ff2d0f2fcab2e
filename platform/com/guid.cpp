/*
 * Converts GUIDs to and from the braced 38-character text form. ParseGuid checks the length,
 * braces and dash positions, then reads fixed-width hex fields with ReadHex. FormatGuid writes
 * upper-case hex. The global functions wrap both in the platform's UTF-16 signatures, each with
 * its own error code for bad text.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/com/text.h"

namespace com {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A value of -1 marks a character that is not a hex digit and makes ReadHex fail.
  return -1;
}

// Reads big-endian hex digits from pos, with no bounds check of its own. ParseGuid has already
// fixed the length at 38. For example, "0000000A" gives 10.
bool ReadHex(std::string_view text, size_t pos, int digits, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(text[pos + static_cast<size_t>(i)]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  *out = v;
  return true;
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  // The dashes sit at fixed offsets 9, 14, 19 and 24. The fields lie between them: 1-8, 10-13,
  // 15-18, 20-23 and 25-36.
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return std::nullopt;
  GUID g{};
  uint32_t v = 0;
  if (!ReadHex(text, 1, 8, &v)) return std::nullopt;
  g.Data1 = v;
  if (!ReadHex(text, 10, 4, &v)) return std::nullopt;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, &v)) return std::nullopt;
  g.Data3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 2; ++i) {
    if (!ReadHex(text, 20 + static_cast<size_t>(i) * 2, 2, &v)) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  for (int i = 0; i < 6; ++i) {
    if (!ReadHex(text, 25 + static_cast<size_t>(i) * 2, 2, &v)) return std::nullopt;
    g.Data4[2 + i] = static_cast<uint8_t>(v);
  }
  return g;
}

std::string FormatGuid(REFGUID g) {
  // The formatted text is 38 characters plus the terminator, which fits in 40.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

}  // namespace com

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  auto g = com::ParseGuid(com::Utf16ToUtf8(text));
  // A malformed class id gives CO_E_CLASSSTRING, while the IID form below gives E_INVALIDARG for
  // the same text.
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

HRESULT IIDFromString(const char16_t* text, IID* iid) {
  if (!text || !iid) return E_INVALIDARG;
  auto g = com::ParseGuid(com::Utf16ToUtf8(text));
  if (!g) return E_INVALIDARG;
  *iid = *g;
  return S_OK;
}

int StringFromGUID2(REFGUID guid, char16_t* buffer, int max) {
  std::string text = com::FormatGuid(guid);
  // Needs max of at least 39 (38 characters plus the terminator). A successful call always returns
  // 39.
  if (!buffer || max < static_cast<int>(text.size()) + 1) return 0;
  // The formatted text is ASCII, so each byte widens directly to one UTF-16 unit.
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(text[i]);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}
