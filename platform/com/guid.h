// 16-byte globally unique identifiers: the class, interface and library ids.
#pragma once
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

namespace com {

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either case); the braces are
// required. Anything else gives nullopt.
std::optional<GUID> ParseGuid(std::string_view text);

// Formats as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
std::string FormatGuid(REFGUID guid);

// Builds a GUID from its text at compile time; a malformed literal fails to compile.
consteval GUID GuidLiteral(const char* s) {
  auto hex = [](char c) -> uint32_t {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    throw "bad hex digit in GUID literal";
  };
  if (s[0] == '{') ++s;
  auto field = [&](int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = (v << 4) | hex(*s++);
    return v;
  };
  auto dash = [&] {
    if (*s++ != '-') throw "missing dash in GUID literal";
  };
  GUID g{};
  g.Data1 = field(8);
  dash();
  g.Data2 = static_cast<uint16_t>(field(4));
  dash();
  g.Data3 = static_cast<uint16_t>(field(4));
  dash();
  g.Data4[0] = static_cast<uint8_t>(field(2));
  g.Data4[1] = static_cast<uint8_t>(field(2));
  dash();
  for (int i = 2; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(field(2));
  return g;
}

}  // namespace com

// Text forms of identifiers as the platform offers them (UTF-16 at the boundary).
HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);
HRESULT IIDFromString(const char16_t* text, IID* iid);
// Writes "{...}" and a terminator into buffer; returns the characters written including the
// terminator, 0 when max is too small.
int StringFromGUID2(REFGUID guid, char16_t* buffer, int max);
