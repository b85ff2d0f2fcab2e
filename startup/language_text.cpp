#include "startup/language_text.h"

namespace {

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
  loaded_ = false;
  const int primary = primaryPath.empty() ? (primary_.Clear(), 0) : primary_.LoadFile(primaryPath);
  const int fallback = fallbackPath.empty() ? (fallback_.Clear(), 0) : fallback_.LoadFile(fallbackPath);
  loaded_ = primary != 0 || fallback != 0;
  return loaded_ ? 1 : 0;
}

std::u16string CLanguageText::GetText(const std::u16string& key) const {
  if (!loaded_) return kNotLoadedText;
  std::u16string value;
  if (!primary_.GetDefaultValue(key, value) || value.empty()) fallback_.GetDefaultValue(key, value);
  return ExpandEscapes(value);
}

CLanguageText& TheLanguageText() {
  static CLanguageText text;
  return text;
}
