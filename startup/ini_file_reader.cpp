/*
 * Loads an INI-like file into case-insensitive maps of sections and keys. LoadFile clears the
 * reader and reads the whole file; ParseBuffer chooses UTF-16 or an 8-bit code page and passes
 * wide text to ParseText, which reads it line by line through ReadLine and ClassifyLine. m_text
 * and m_position are used only during one ParseText call. m_defaultSection and the one-entry
 * lookup cache point into m_sections, so they must be dropped whenever that map is cleared.
 */
#include "startup/ini_file_reader.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "platform/win/code_page.h"
#include "platform/win/file_api.h"
#include "platform/win/handles.h"
#include "platform/win/text_compare.h"

namespace {

constexpr DWORD kSequentialScan = 0x08000000u;

// Folds as winplat::EqualsNoCase compares, so that names equal there hash alike.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool IsTrimmed(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

std::u16string_view Trim(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

// Closes the file however the read ends.
struct FileCloser {
  HANDLE file;
  ~FileCloser() { CloseHandle(file); }
};

// Bytes before the first NUL.
std::string_view UpToNul(const uint8_t* bytes, size_t count) {
  size_t length = 0;
  while (length < count && bytes[length] != 0) ++length;
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

std::u16string Convert(UINT codePage, DWORD flags, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX / 2)) return std::u16string();
  const int size = static_cast<int>(bytes.size());
  // The first call has no output buffer and only measures the UTF-16 length. The second call fills
  // a string of exactly that size, and the resize keeps only what was written, or nothing if the
  // call failed.
  const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return std::u16string();
  std::u16string text(static_cast<size_t>(needed), u'\0');
  const int written = MultiByteToWideChar(codePage, flags, bytes.data(), size, text.data(), needed);
  text.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return text;
}

// The code page that an 8-bit file names under [GENERAL] CODEPAGE, or 0. The keys are ASCII,
// so the file is first read with every byte above 0x7F as U+FFFD.
UINT DeclaredCodePage(std::string_view bytes) {
  std::u16string ascii(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    ascii[i] = byte < 0x80 ? static_cast<char16_t>(byte) : u'\uFFFD';
  }
  // A separate reader parses the ASCII view, so this reader's sections stay untouched. Names and
  // keys ignore ASCII case, so "[general]" with "codepage = 949" gives 949.
  CIniFileReader probe;
  probe.ParseText(ascii.data(), ascii.size());
  const CIniFileReader::Section* general = probe.FindSection(u"GENERAL");
  if (general == nullptr) return 0;
  const auto found = general->find(u"CODEPAGE");
  if (found == general->end()) return 0;
  std::string digits;
  for (char16_t c : found->second) {
    // Only decimal digits are accepted, and at most six of them; a sign or an inner blank gives 0.
    // from_chars rejects overflow and the range check rejects values above 65535, so "0949" gives
    // 949 and "70000" gives 0.
    if (c < u'0' || c > u'9' || digits.size() > 5) return 0;
    digits.push_back(static_cast<char>(c));
  }
  UINT codePage = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), codePage);
  if (error != std::errc() || end != digits.data() + digits.size() || codePage > 65535) return 0;
  return codePage;
}

}  // namespace

// This is 64-bit FNV-1a over the folded units: each unit is XORed in, then the hash is multiplied
// by the FNV prime. So "Text" and "TEXT" hash to the same value.
size_t CaseInsensitiveHash::operator()(const std::u16string& text) const {
  size_t hash = 1469598103934665603ull;
  for (char16_t c : text) hash = (hash ^ FoldAscii(c)) * 1099511628211ull;
  return hash;
}

bool CaseInsensitiveEqual::operator()(const std::u16string& a, const std::u16string& b) const {
  return winplat::EqualsNoCase(a, b);
}

int CIniFileReader::LoadFile(const std::u16string& path) {
  Clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kSequentialScan,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FileCloser closer{file};
  LARGE_INTEGER size{};
  // The size must be readable, not negative and at most kMaxFileBytes. That bound also keeps the
  // DWORD cast passed to ReadFile exact.
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) return 0;
  if (static_cast<uint64_t>(size.QuadPart) > kMaxFileBytes) return 0;
  if (size.QuadPart == 0) return 1;
  // Two zero bytes after the text end it in either encoding.
  const auto count = static_cast<size_t>(size.QuadPart);
  std::vector<uint8_t> buffer(count + 2, 0);
  DWORD read = 0;
  if (!ReadFile(file, buffer.data(), static_cast<DWORD>(count), &read, nullptr) || read != count) return 0;
  ParseBuffer(buffer.data(), count);
  return 1;
}

void CIniFileReader::ParseBuffer(const uint8_t* bytes, size_t count) {
  // Fewer than two bytes cannot hold the FF FE mark, so such input yields no sections at all, even
  // as 8-bit text.
  if (bytes == nullptr || count < 2) return;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    // Little-endian pairs after the mark are read up to the first zero unit, and an odd trailing
    // byte is dropped. For example, count 7 gives (7 - 2) / 2 = 2 units, taken from bytes 2 to 5.
    const size_t length = (count - 2) / 2;
    std::u16string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
      const auto c = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
      if (c == u'\0') break;
      text.push_back(c);
    }
    ParseText(text.data(), text.size());
    return;
  }
  const std::u16string text = DecodeAnsi(UpToNul(bytes, count));
  if (!text.empty()) ParseText(text.data(), text.size());
}

// The machine's ANSI code page here is UTF-8, while the language files are written in the code
// page of the language (Korean files in 949). A file that names a code page the system knows
// under [GENERAL] CODEPAGE is read in that code page; any other file in the reader's code page.
// Either way a byte sequence that is bad in the code page becomes U+FFFD, so one damaged
// character costs that character only, not every text of the file.
std::u16string CIniFileReader::DecodeAnsi(std::string_view bytes) const {
  const UINT declared = DeclaredCodePage(bytes);
  if (declared != 0) {
    std::u16string text = Convert(declared, 0, bytes);
    if (!text.empty()) return text;
  }
  return Convert(m_codePage, 0, bytes);
}

// ParseText never clears the reader. Two calls therefore merge their texts, and a later key
// overwrites an earlier one of the same name.
void CIniFileReader::ParseText(const char16_t* text, size_t length) {
  if (text == nullptr) return;
  std::u16string_view whole(text, length);
  m_text = whole.substr(0, whole.find(u'\0'));  // reading stops at the first NUL
  m_position = 0;
  Section* current = nullptr;
  std::u16string line;
  while (ReadLine(line)) {
    switch (ClassifyLine(line)) {
      case kSectionHeader: {
        const std::u16string name = ParseSectionName(line);
        // An empty name, as in "[]" or "[  ]", closes the current section, so lines up to the next
        // valid header are dropped.
        if (name.empty()) {
          current = nullptr;
          break;
        }
        current = GetOrCreateSection(name.c_str());
        // Only the first TEXT section, in any case, becomes the default. A later "[text]" merges
        // into that same map, because GetOrCreateSection compares names without case.
        if (m_defaultSection == nullptr && CaseInsensitiveEqual()(name, u"TEXT")) m_defaultSection = current;
        break;
      }
      case kKeyValue: {
        std::u16string key;
        std::u16string value;
        // A line that fails ParseKeyValue, such as "= x" with its empty key, is dropped rather
        // than stored as a kOther key. A repeated key keeps its last value.
        if (current != nullptr && ParseKeyValue(line, key, value)) (*current)[key] = std::move(value);
        break;
      }
      case kOther:
        if (current != nullptr) (*current)[line] = std::u16string();
        break;
      case kComment:
      case kEmpty:
        break;
    }
  }
  m_text = std::u16string_view();
  m_position = 0;
}

// Returns 0 only once the end is reached. A final line without LF is still read, but text ending
// in LF adds no empty line: "a\nb" gives a and b, while "a\n" gives only a. A CR anywhere in the
// line is discarded.
int CIniFileReader::ReadLine(std::u16string& line) {
  line.clear();
  if (m_position >= m_text.size()) return 0;
  while (m_position < m_text.size()) {
    const char16_t c = m_text[m_position++];
    if (c == u'\n') break;
    if (c != u'\r') line.push_back(c);
  }
  const std::u16string_view trimmed = Trim(line);
  line = std::u16string(trimmed);
  return 1;
}

CIniFileReader::LineKind CIniFileReader::ClassifyLine(std::u16string_view line) {
  if (line.empty()) return kEmpty;
  // The header test comes first, so "[a=b]" is a section. A line that starts with '[' but does not
  // end with ']' can still be a key line. A line starting with ';' is a comment even if it holds
  // '='.
  if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') return kSectionHeader;
  if (line.front() == u';') return kComment;
  if (line.find(u'=') != std::u16string_view::npos) return kKeyValue;
  return kOther;
}

std::u16string CIniFileReader::ParseSectionName(std::u16string_view line) {
  if (line.size() < 2) return std::u16string();
  return std::u16string(Trim(line.substr(1, line.size() - 2)));
}

size_t CIniFileReader::SkipBlanks(std::u16string_view line, size_t position) {
  while (position < line.size() && (line[position] == u' ' || line[position] == u'\t')) ++position;
  return position;
}

int CIniFileReader::ParseKeyValue(std::u16string_view line, std::u16string& key, std::u16string& value) {
  size_t position = 0;
  // A quoted key runs to the next matching quote and keeps its inner blanks; only blanks may then
  // come before '='. So "'a b' = 1" gives the key a b, while "'a' x = 1" is rejected.
  if (!line.empty() && IsQuote(line[0])) {
    const size_t close = line.find(line[0], 1);
    if (close == std::u16string_view::npos) return 0;
    key = std::u16string(line.substr(1, close - 1));
    position = SkipBlanks(line, close + 1);
    if (position >= line.size() || line[position] != u'=') return 0;
  } else {
    // An unquoted key is everything before the first '=', trimmed, so "a = b = c" gives the key a
    // and the value "b = c".
    position = line.find(u'=');
    if (position == std::u16string_view::npos) return 0;
    key = std::u16string(Trim(line.substr(0, position)));
  }
  if (key.empty()) return 0;
  position = SkipBlanks(line, position + 1);
  // A quoted value ends at the matching quote, or at the line end if there is none, and keeps ';'
  // and blanks. So "k = 'a;b' x" gives a;b, and the text after the quote is ignored.
  if (position < line.size() && IsQuote(line[position])) {
    const size_t close = line.find(line[position], position + 1);
    const size_t end = close == std::u16string_view::npos ? line.size() : close;
    value = std::u16string(line.substr(position + 1, end - position - 1));
  } else {
    const size_t end = std::min(line.find(u';', position), line.size());
    value = std::u16string(Trim(line.substr(position, end - position)));
  }
  return 1;
}

// The cache holds the last section found by name, compared without case, so repeated lookups of
// one section skip the hash. A miss leaves the cache as it was.
const CIniFileReader::Section* CIniFileReader::FindSection(const char16_t* name) {
  if (name == nullptr) return m_defaultSection;
  const std::u16string wanted(name);
  if (m_cachedSection != nullptr && CaseInsensitiveEqual()(wanted, m_cachedName)) return m_cachedSection;
  const auto found = m_sections.find(wanted);
  if (found == m_sections.end()) return nullptr;
  m_cachedName = wanted;
  m_cachedSection = &found->second;
  return m_cachedSection;
}

CIniFileReader::Section* CIniFileReader::GetOrCreateSection(const char16_t* name) {
  if (name == nullptr) return m_defaultSection;
  const std::u16string wanted(name);
  if (m_cachedSection != nullptr && CaseInsensitiveEqual()(wanted, m_cachedName)) return m_cachedSection;
  return &m_sections[wanted];  // map nodes stay put, so section pointers stay valid
}

int CIniFileReader::GetDefaultValue(const std::u16string& key, std::u16string& value) const {
  value.clear();
  if (m_defaultSection == nullptr) return 0;
  const auto found = m_defaultSection->find(key);
  if (found == m_defaultSection->end()) return 0;
  value = found->second;
  return 1;
}

// The default and cached pointers point into m_sections, so they are reset together with it.
void CIniFileReader::Clear() {
  m_sections.clear();
  m_defaultSection = nullptr;
  m_cachedName.clear();
  m_cachedSection = nullptr;
}
