// UTF-8 / UTF-16 conversion and the case-insensitive comparisons used for names
// (dispatch member names, registry keys and values, replacement variables).
#pragma once
#include <string>
#include <string_view>

namespace com {

// Invalid sequences become U+FFFD; nothing is ever read past the input.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Case-insensitive over ASCII letters, which is all the names in this system use.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::string ToLowerAscii(std::string_view text);

struct LessNoCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

}  // namespace com
