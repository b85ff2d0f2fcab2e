/*
 * Compares UTF-16 texts for equality, folding only 'A' to 'Z' to lower case; non-ASCII letters
 * must match exactly.
 */
#include "platform/win/text_compare.h"

namespace winplat {
namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Different lengths end the comparison early, so "open" never equals "opened".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace winplat
