// BSTR: a length-prefixed, zero-terminated UTF-16 string. A NULL BSTR means the empty string.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/hresult.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
// Copies len characters of text (or leaves them zero when text is NULL).
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// A BSTR of len bytes (which may be odd) copied from data.
BSTR SysAllocStringByteLen(const char* data, UINT len);
void SysFreeString(BSTR text);
// Replaces *target with a copy of text; FALSE (and *target unchanged) when out of memory.
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace com {

BSTR BstrFromUtf8(std::string_view text);
std::string Utf8FromBstr(BSTR text);
std::u16string_view BstrView(BSTR text);

// Owns one BSTR and frees it.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  explicit Bstr(const char* utf8) : value_(BstrFromUtf8(utf8)) {}
  Bstr(const Bstr& other);
  Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Bstr() { SysFreeString(value_); }

  BSTR get() const { return value_; }
  BSTR* receive() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }
  BSTR release() { return std::exchange(value_, nullptr); }
  std::u16string_view view() const { return BstrView(value_); }
  std::string utf8() const { return Utf8FromBstr(value_); }
  UINT length() const { return SysStringLen(value_); }

 private:
  BSTR value_ = nullptr;
};

}  // namespace com
