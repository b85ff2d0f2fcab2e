// The texts of the program in the chosen language: a primary language file, and a fallback file
// that answers the keys the primary one lacks. Keys are read from each file's TEXT section.
#pragma once
#include <string>

#include "startup/ini_file_reader.h"

class CLanguageText {
 public:
  // The text every key gives when neither file could be read.
  static constexpr const char16_t* kNotLoadedText = u"Can't load language file";

  // 1 when either file was read, else 0. An empty fallback path loads no fallback.
  int Load(const std::u16string& primaryPath, const std::u16string& fallbackPath);
  // The key's text, with the escapes \n and \r turned into line feed and carriage return;
  // empty when neither file has the key.
  std::u16string GetText(const std::u16string& key) const;
  bool IsLoaded() const { return m_loaded; }

 private:
  CIniFileReader m_primary;
  CIniFileReader m_fallback;
  bool m_loaded = false;
};

// The program's one text table, loaded by the dialog.
CLanguageText& TheLanguageText();
