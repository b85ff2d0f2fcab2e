/*
 * Answers a key from the primary file's TEXT section, or else from the fallback file's, and
 * expands the \n and \r escapes in the result.
 */
#include "startup/language_text.h"

namespace {

// Only a backslash followed by n or r is replaced. So "a\nb" gives a, a line feed and b, while
// "\t" or a trailing backslash stays as written.
std::u16string ExpandEscapes(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u'n' || text[i + 1] == u'r')) {
      out.push_back(text[i + 1] == u'n' ? u'\n' : u'\r');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

int CLanguageText::Load(const std::u16string& primaryPath, const std::u16string& fallbackPath) {
  m_loaded = false;
  // An empty path clears that reader, so no text from an earlier Load is answered.
  const int primary = primaryPath.empty() ? (m_primary.Clear(), 0) : m_primary.LoadFile(primaryPath);
  const int fallback = fallbackPath.empty() ? (m_fallback.Clear(), 0) : m_fallback.LoadFile(fallbackPath);
  m_loaded = primary != 0 || fallback != 0;
  return m_loaded ? 1 : 0;
}

std::u16string CLanguageText::GetText(const std::u16string& key) const {
  if (!m_loaded) return kNotLoadedText;
  std::u16string value;
  // An empty primary value also falls through to the fallback.
  if (!m_primary.GetDefaultValue(key, value) || value.empty()) m_fallback.GetDefaultValue(key, value);
  return ExpandEscapes(value);
}

CLanguageText& TheLanguageText() {
  static CLanguageText text;
  return text;
}
