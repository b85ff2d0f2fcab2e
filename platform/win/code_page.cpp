/*
 * Implements MultiByteToWideChar and WideCharToMultiByte over the platform's UTF-8 routines and
 * iconv. The ANSI, OEM and thread pages are treated as UTF-8, and any other page goes to iconv
 * under the name CP plus its number. Both entry points check their arguments, convert the whole
 * input into a string, and then let Deliver report the size or copy into the caller's buffer,
 * setting the last error on each failure.
 */
#include "platform/win/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/win/last_error.h"
#include "platform/win/utf.h"

namespace winplat {
namespace {

// The UTF-16 side of iconv uses the host byte order, so converted chunks can be read directly as
// char16_t.
constexpr const char* kUtf16Name = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool IsUtf8Page(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

std::string IconvName(UINT codePage) { return "CP" + std::to_string(codePage); }

class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

enum class Outcome { kOk, kInvalid, kUnsupported };

// Code page bytes to UTF-16 through iconv; bad bytes become U+FFFD unless strict.
Outcome DecodeWithIconv(UINT codePage, std::string_view input, bool strict, std::u16string& out) {
  Converter converter(kUtf16Name, IconvName(codePage).c_str());
  if (!converter.valid()) return Outcome::kUnsupported;
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char16_t chunk[256];
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(chunk);
    size_t outLeft = sizeof(chunk);
    // iconv itself advances in, inLeft, outPtr and outLeft, and whatever it wrote is kept before
    // the error is examined.
    size_t result = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, (sizeof(chunk) - outLeft) / sizeof(char16_t));
    if (result != static_cast<size_t>(-1)) continue;
    // E2BIG means only that the 256-unit chunk filled, so the loop starts a fresh chunk and
    // continues.
    if (errno == E2BIG) continue;
    if (strict) return Outcome::kInvalid;
    out.push_back(u'\uFFFD');  // EILSEQ or a sequence cut at the end: skip one byte
    // One byte is skipped per error, so each bad byte in a run yields its own U+FFFD.
    ++in;
    --inLeft;
  }
  return Outcome::kOk;
}

// UTF-16 to code page bytes through iconv; unmappable characters become `fallback`.
Outcome EncodeWithIconv(UINT codePage, std::u16string_view input, bool strict, std::string_view fallback,
                        std::string& out, bool& usedFallback) {
  Converter converter(IconvName(codePage).c_str(), kUtf16Name);
  if (!converter.valid()) return Outcome::kUnsupported;
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(input.data()));
  size_t inLeft = input.size() * sizeof(char16_t);
  char chunk[512];
  while (inLeft > 0) {
    char* outPtr = chunk;
    size_t outLeft = sizeof(chunk);
    size_t result = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, sizeof(chunk) - outLeft);
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (strict) return Outcome::kInvalid;
    // Skip one character: a surrogate pair is two units.
    char16_t unit;
    std::memcpy(&unit, in, sizeof(unit));
    size_t skip = sizeof(char16_t);
    // A high surrogate takes its partner with it only when at least two units remain; a lone
    // trailing one skips just itself.
    if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 2 * sizeof(char16_t)) skip = 2 * sizeof(char16_t);
    in += skip;
    inLeft -= std::min(skip, inLeft);
    out.append(fallback);
    usedFallback = true;
  }
  return Outcome::kOk;
}

template <class Char>
size_t SourceLength(const Char* source, int length) {
  // An explicit length counts no terminator, while −1 counts up to and including the NUL, so "ab"
  // gives 3.
  if (length >= 0) return static_cast<size_t>(length);
  size_t n = 0;
  while (source[n] != 0) ++n;
  return n + 1;  // the terminator is converted too
}

template <class Char>
int Deliver(const std::basic_string<Char>& converted, Char* output, int capacity) {
  if (converted.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int needed = static_cast<int>(converted.size());
  // Capacity zero is the size query: the count is returned, nothing is written, and output may be
  // null.
  if (capacity == 0) return needed;
  // A buffer that is too small receives nothing at all, not a truncated prefix.
  if (needed > capacity) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(converted.begin(), converted.end(), output);
  return needed;
}

}  // namespace
}  // namespace winplat

using namespace winplat;

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength, WCHAR* output,
                        int outputCapacity) {
  // A zero length, a length below −1, a negative capacity, or a capacity without a buffer is
  // rejected before any conversion.
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || outputCapacity < 0 ||
      (outputCapacity > 0 && output == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string_view input(source, SourceLength(source, sourceLength));
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  std::u16string converted;
  if (IsUtf8Page(codePage)) {
    auto result = Utf8ToUtf16(input, !strict);
    if (!result) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    converted = std::move(*result);
  } else {
    switch (DecodeWithIconv(codePage, input, strict, converted)) {
      case Outcome::kOk: break;
      case Outcome::kInvalid: SetLastError(ERROR_NO_UNICODE_TRANSLATION); return 0;
      // A page that iconv cannot open counts as an invalid parameter, not as a translation
      // failure.
      case Outcome::kUnsupported: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
  }
  return Deliver(converted, output, outputCapacity);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength, char* output,
                        int outputCapacity, const char* defaultChar, BOOL* usedDefault) {
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || outputCapacity < 0 ||
      (outputCapacity > 0 && output == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view input(source, SourceLength(source, sourceLength));
  bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
  std::string converted;
  if (IsUtf8Page(codePage)) {
    // UTF-8 pages never substitute a character, so a default character or a used-default flag is
    // refused.
    if (defaultChar != nullptr || usedDefault != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto result = Utf16ToUtf8(input, !strict);
    if (!result) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    converted = std::move(*result);
  } else {
    bool used = false;
    // Without a defaultChar the fallback is "?", and a multi-byte defaultChar is written in full
    // for each unmappable character.
    std::string_view fallback = defaultChar ? std::string_view(defaultChar, std::strlen(defaultChar)) : "?";
    switch (EncodeWithIconv(codePage, input, strict, fallback, converted, used)) {
      case Outcome::kOk: break;
      case Outcome::kInvalid: SetLastError(ERROR_NO_UNICODE_TRANSLATION); return 0;
      case Outcome::kUnsupported: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    // usedDefault is set only for iconv pages, and only after a successful conversion.
    if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  }
  return Deliver(converted, output, outputCapacity);
}
