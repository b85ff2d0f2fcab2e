// Strict UTF-8 <-> UTF-16 conversion used at the boundary to the operating system.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace winplat {

// nullopt on malformed input (overlong forms, surrogates, bytes past U+10FFFF, cut sequences)
// unless `replace` is set, in which case each bad sequence becomes U+FFFD.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text, bool replace);
// Lone surrogates: nullopt, or U+FFFD when `replace` is set.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text, bool replace);

// Lossy forms for paths and names (bad sequences become U+FFFD).
std::u16string Widen(std::string_view text);
std::string Narrow(std::u16string_view text);

}  // namespace winplat
