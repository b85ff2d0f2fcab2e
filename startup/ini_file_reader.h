// Reads an INI-like text file into sections of key/value pairs. Section names and keys compare
// without regard to (ASCII) case. The first section named TEXT is the file's default section.
//
// Format: UTF-16 little-endian when the file starts with FF FE, otherwise 8-bit text (see
// ParseBuffer for its code page); reading stops at the first NUL. Lines end at LF, CRs are
// dropped, lines are trimmed. "[name]" opens a section ("[]" closes the current one), ";"
// starts a comment, "key = value" sets a key (key and value may be quoted with " or '; an
// unquoted value ends at ';'), any other line is a key with an empty value. Lines outside any
// section are ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/win/types.h"

struct CaseInsensitiveHash {
  size_t operator()(const std::u16string& text) const;
};
struct CaseInsensitiveEqual {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

class CIniFileReader {
 public:
  using Section = std::unordered_map<std::u16string, std::u16string, CaseInsensitiveHash, CaseInsensitiveEqual>;

  enum LineKind { kSectionHeader = 0, kKeyValue = 1, kComment = 2, kEmpty = 3, kOther = 4 };
  static constexpr size_t kMaxFileBytes = 1000000;

  CIniFileReader() = default;
  CIniFileReader(const CIniFileReader&) = delete;
  CIniFileReader& operator=(const CIniFileReader&) = delete;

  // 1 when the file was read (also when empty); 0 when it cannot be opened, is larger than
  // kMaxFileBytes or cannot be read whole. The reader is cleared first in every case.
  int LoadFile(const std::u16string& path);
  // Detects the encoding, converts and parses; fewer than 2 bytes give nothing.
  void ParseBuffer(const uint8_t* bytes, size_t count);
  void ParseText(const char16_t* text, size_t length);

  // 1 with the value when the default section holds the key, else 0 with the empty string.
  int GetDefaultValue(const std::u16string& key, std::u16string& value) const;
  // A null name means the default section. Null when there is no such section.
  const Section* FindSection(const char16_t* name);
  Section* GetOrCreateSection(const char16_t* name);
  void Clear();

  static LineKind ClassifyLine(std::u16string_view line);
  static std::u16string ParseSectionName(std::u16string_view line);
  static int ParseKeyValue(std::u16string_view line, std::u16string& key, std::u16string& value);
  static size_t SkipBlanks(std::u16string_view line, size_t position);

  // Code page of 8-bit files that do not name a usable one of their own.
  void SetCodePage(UINT codePage) { m_codePage = codePage; }

 private:
  int ReadLine(std::u16string& line);
  std::u16string DecodeAnsi(std::string_view bytes) const;

  std::unordered_map<std::u16string, Section, CaseInsensitiveHash, CaseInsensitiveEqual> m_sections;
  Section* m_defaultSection = nullptr;
  std::u16string m_cachedName;
  Section* m_cachedSection = nullptr;
  // Parse state while a text is parsed.
  std::u16string_view m_text;
  size_t m_position = 0;
  UINT m_codePage = 0;  // CP_ACP
};
