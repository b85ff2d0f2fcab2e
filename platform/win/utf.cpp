/*
 * Converts between UTF-8 and UTF-16 one scalar value at a time. Malformed input either makes the
 * conversion fail or is replaced with U+FFFD, one replacement per bad byte or unit. Widen and
 * Narrow use the replacing mode.
 */
#include "platform/win/utf.h"

#include <cstdint>

namespace winplat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at `i`; returns false on a malformed sequence (i then moves by 1).
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& out) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  if (lead < 0x80) {
    out = lead;
    ++i;
    return true;
  }
  int length;
  char32_t value;
  char32_t minimum;
  // The lead byte sets both the length and the smallest value that length may encode, which
  // rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it fails.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    // Continuation bytes and F8 to FF cannot start a sequence.
    ++i;
    return false;
  }
  // Too few bytes remain. Only the lead byte is consumed, so the bytes after it are decoded
  // afresh.
  if (text.size() - i < static_cast<size_t>(length)) {
    ++i;
    return false;
  }
  for (int k = 1; k < length; ++k) {
    uint8_t next = byte(i + k);
    // Only the lead byte is skipped, so the byte that broke the sequence starts the next decode.
    if ((next & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Surrogate code points and values above U+10FFFF are not scalar values.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return false;
  }
  out = value;
  i += length;
  return true;
}

void AppendUtf16(std::u16string& out, char32_t value) {
  if (value < 0x10000) {
    out.push_back(static_cast<char16_t>(value));
  } else {
    // For example, U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
    value -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    // Reached only for values from 0x10000 up; pair decoding keeps them at most 0x10FFFF.
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view text, bool replace) {
  std::u16string out;
  // An upper bound: each input byte yields at most one UTF-16 unit.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t value;
    if (!DecodeUtf8(text, i, value)) {
      if (!replace) return std::nullopt;
      value = kReplacement;
    }
    AppendUtf16(out, value);
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text, bool replace) {
  std::string out;
  // A lower bound only: one unit can need up to three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t value = text[i];
    // A high surrogate followed by a low one combines, so D83D DE00 gives U+1F600. A lone
    // surrogate of either kind is malformed.
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      if (!replace) return std::nullopt;
      value = kReplacement;
    }
    AppendUtf8(out, value);
  }
  return out;
}

// With replace set, the optional is always filled, because both converters return nullopt only
// when replace is false.
std::u16string Widen(std::string_view text) { return *Utf8ToUtf16(text, true); }
std::string Narrow(std::u16string_view text) { return *Utf16ToUtf8(text, true); }

}  // namespace winplat
