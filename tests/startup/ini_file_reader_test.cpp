// Reading language files: lines, sections, keys, quoting, encodings and size limits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "startup/ini_file_reader.h"
#include "tests/startup/startup_test_support.h"

namespace {

using startup_test::TempDir;

void Parse(CIniFileReader& reader, const std::string& bytes) {
  reader.ParseBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The default section's value of the key, or "<absent>".
std::u16string DefaultValue(CIniFileReader& reader, const std::u16string& key) {
  std::u16string value;
  return reader.GetDefaultValue(key, value) ? value : u"<absent>";
}

TEST(IniFileReaderTest, LinesOfTheTextSection) {
  const struct {
    const char* file;
    const char16_t* key;
    const char16_t* expected;
  } cases[] = {
      {"[TEXT]\nTEXT_OK = OK ; note", u"TEXT_OK", u"OK"},
      {"[TEXT]\nTEXT_OK = ' O K ; x'", u"TEXT_OK", u" O K ; x"},
      {"[TEXT]\nTEXT_OK = \" O K ' x\" tail", u"TEXT_OK", u" O K ' x"},
      {"[TEXT]\nTEXT_OK = 'unterminated ; kept  ", u"TEXT_OK", u"unterminated ; kept"},  // line was trimmed
      {"[TEXT]\nTEXT_OK=\t\tvalue\t", u"TEXT_OK", u"value"},
      {"[TEXT]\n  text_ok  =  a = b  ", u"TEXT_OK", u"a = b"},
      {"[TEXT]\n\"A=B\" = v", u"a=b", u"v"},
      {"[TEXT]\n'K' \t= v", u"K", u"v"},
      {"[TEXT]\n'K' x = v", u"K", u"<absent>"},      // quoted key not followed by '='
      {"[TEXT]\n'K = v", u"K", u"<absent>"},         // quoted key never closed
      {"[TEXT]\n= v", u"", u"<absent>"},             // empty key
      {"[TEXT]\nTEXT_RUN_AX", u"TEXT_RUN_AX", u""},  // a key alone has an empty value
      {"[TEXT]\n; TEXT_OK = x", u"; TEXT_OK", u"<absent>"},
      {"[TEXT]\nTEXT_OK = x\r\nTEXT_OK = y\r\n", u"TEXT_OK", u"y"},  // the later value stands
      {"TEXT_OK = before\n[TEXT]\n", u"TEXT_OK", u"<absent>"},        // outside any section
      {"[TEXT]\n[]\nTEXT_OK = after", u"TEXT_OK", u"<absent>"},       // [] closes the section
      {"[TEXT]\nTEXT_OK = a\rb\r\n", u"TEXT_OK", u"ab"},             // CRs are dropped anywhere
      {"[TEXT]\n[\nx]", u"[", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CIniFileReader reader;
    Parse(reader, c.file);
    EXPECT_EQ(DefaultValue(reader, c.key), c.expected);
  }
}

TEST(IniFileReaderTest, ReadingStopsAtTheFirstNul) {
  CIniFileReader reader;
  Parse(reader, std::string("[TEXT]\nTEXT_OK = ok\0\nTEXT_RUN_AX = hidden\n", 42));
  EXPECT_EQ(DefaultValue(reader, u"TEXT_OK"), u"ok");
  EXPECT_EQ(DefaultValue(reader, u"TEXT_RUN_AX"), u"<absent>");
}

TEST(IniFileReaderTest, SectionsAndTheDefaultSection) {
  CIniFileReader reader;
  Parse(reader, "[GENERAL]\nCODEPAGE=949\n[ text ]\nA=1\n[Other]\nA=2\n[TEXT]\nB=3\n");
  EXPECT_EQ(DefaultValue(reader, u"a"), u"1");
  EXPECT_EQ(DefaultValue(reader, u"B"), u"3");  // [ text ] and [TEXT] are one section
  ASSERT_NE(reader.FindSection(u"general"), nullptr);
  EXPECT_EQ(reader.FindSection(u"GENERAL")->at(u"codepage"), u"949");
  EXPECT_EQ(reader.FindSection(u"OTHER")->at(u"A"), u"2");
  EXPECT_EQ(reader.FindSection(nullptr), reader.FindSection(u"Text"));
  EXPECT_EQ(reader.FindSection(u"missing"), nullptr);

  CIniFileReader noText;
  Parse(noText, "[GENERAL]\nTEXT_OK=x\n");
  EXPECT_EQ(DefaultValue(noText, u"TEXT_OK"), u"<absent>");
  reader.Clear();
  EXPECT_EQ(reader.FindSection(nullptr), nullptr);
  EXPECT_EQ(reader.FindSection(u"GENERAL"), nullptr);
}

TEST(IniFileReaderTest, LineClassification) {
  EXPECT_EQ(CIniFileReader::ClassifyLine(u""), CIniFileReader::kEmpty);
  EXPECT_EQ(CIniFileReader::ClassifyLine(u"[a]"), CIniFileReader::kSectionHeader);
  EXPECT_EQ(CIniFileReader::ClassifyLine(u"[]"), CIniFileReader::kSectionHeader);
  EXPECT_EQ(CIniFileReader::ClassifyLine(u"["), CIniFileReader::kOther);
  EXPECT_EQ(CIniFileReader::ClassifyLine(u";a=b"), CIniFileReader::kComment);
  EXPECT_EQ(CIniFileReader::ClassifyLine(u"a=b"), CIniFileReader::kKeyValue);
  EXPECT_EQ(CIniFileReader::ClassifyLine(u"ab"), CIniFileReader::kOther);
  EXPECT_EQ(CIniFileReader::ParseSectionName(u"[  x y ]"), u"x y");
}

TEST(IniFileReaderTest, Utf16FileWithByteOrderMark) {
  std::u16string text = u"[TEXT]\r\nTEXT_OK = 확인\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  bytes.push_back('\x41');  // an odd last byte is no character
  CIniFileReader reader;
  Parse(reader, bytes);
  EXPECT_EQ(DefaultValue(reader, u"TEXT_OK"), u"확인");
}

TEST(IniFileReaderTest, EightBitFilesInTheirCodePage) {
  const std::string korean = "[GENERAL]\nCODEPAGE=949\n[TEXT]\nTEXT_OK=확인\nTEXT_RUN_AX=ActiveX 삭제 프로그램 실행\n";
  const std::string cp949 = startup_test::Encode(korean, "CP949");
  ASSERT_NE(cp949, korean);
  CIniFileReader reader;
  Parse(reader, cp949);
  EXPECT_EQ(DefaultValue(reader, u"TEXT_OK"), u"확인");
  EXPECT_EQ(DefaultValue(reader, u"TEXT_RUN_AX"), u"ActiveX 삭제 프로그램 실행");

  // Text in the machine's own code page (UTF-8 here) reads as it is.
  CIniFileReader utf8;
  Parse(utf8, "[TEXT]\nTEXT_OK=확인\n");
  EXPECT_EQ(DefaultValue(utf8, u"TEXT_OK"), u"확인");

  // Code page 949 bytes that do not say so: the keys survive, the text is replaced.
  CIniFileReader undeclared;
  Parse(undeclared, startup_test::Encode("[TEXT]\nTEXT_OK=확인\n", "CP949"));
  const std::u16string value = DefaultValue(undeclared, u"TEXT_OK");
  EXPECT_NE(value, u"<absent>");
  EXPECT_NE(value.find(u'\uFFFD'), std::u16string::npos);

  // A declared code page that the bytes do not fit, or that names none, falls back likewise.
  for (const char* declared : {"CODEPAGE=949", "CODEPAGE=banana", "CODEPAGE=99999999", "CODEPAGE=12345"}) {
    CIniFileReader wrong;
    Parse(wrong, std::string("[GENERAL]\n") + declared + "\n[TEXT]\nTEXT_OK=\xFF\xFF ok\n");
    EXPECT_EQ(DefaultValue(wrong, u"TEXT_OK"), u"\uFFFD\uFFFD ok") << declared;
  }
}

// One damaged byte in a code page 949 file costs the character it is in, nothing more.
TEST(IniFileReaderTest, BadByteInItsCodePageReplacesOneCharacter) {
  const std::string korean = "[GENERAL]\nCODEPAGE=949\n[TEXT]\nTEXT_RUN_AX=ActiveX 삭제 프로그램 실행\nTEXT_OK=확인 OK\n";
  const std::string cp949 = startup_test::Encode(korean, "CP949");
  const size_t okValue = cp949.find("TEXT_OK=") + 8;
  const struct {
    const char* what;
    size_t position;  // byte replaced by 0xFF, which code page 949 never uses
    const char16_t* expected;
  } cases[] = {
      {"an ASCII character", okValue + 5, u"확인 \uFFFDK"},
      {"the second byte of a Korean character", okValue + 1, u"\uFFFD\uFFFD인 OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = cp949;
    damaged[c.position] = '\xFF';
    CIniFileReader reader;
    Parse(reader, damaged);
    EXPECT_EQ(DefaultValue(reader, u"TEXT_RUN_AX"), u"ActiveX 삭제 프로그램 실행");
    EXPECT_EQ(DefaultValue(reader, u"TEXT_OK"), c.expected);
  }
}

TEST(IniFileReaderTest, FilesAndTheirSizeLimit) {
  TempDir folder;
  CIniFileReader reader;
  EXPECT_EQ(reader.LoadFile(startup_test::SystemPath(folder.path() / "missing.lan")), 0);
  EXPECT_EQ(reader.LoadFile(startup_test::SystemPath(folder.path())), 0);  // a folder

  startup_test::WriteBytes(folder.path() / "empty.lan", "");
  EXPECT_EQ(reader.LoadFile(startup_test::SystemPath(folder.path() / "empty.lan")), 1);
  EXPECT_EQ(reader.FindSection(nullptr), nullptr);

  // One line as long as the limit allows: read whole.
  const std::string head = "[TEXT]\nTEXT_OK=";
  std::string exact = head + std::string(CIniFileReader::kMaxFileBytes - head.size() - 1, 'v') + "\n";
  ASSERT_EQ(exact.size(), CIniFileReader::kMaxFileBytes);
  startup_test::WriteBytes(folder.path() / "exact.lan", exact);
  EXPECT_EQ(reader.LoadFile(startup_test::SystemPath(folder.path() / "exact.lan")), 1);
  EXPECT_EQ(DefaultValue(reader, u"TEXT_OK").size(), CIniFileReader::kMaxFileBytes - head.size() - 1);

  startup_test::WriteBytes(folder.path() / "over.lan", exact + "x");
  EXPECT_EQ(reader.LoadFile(startup_test::SystemPath(folder.path() / "over.lan")), 0);
  EXPECT_EQ(reader.FindSection(nullptr), nullptr);  // the earlier file is gone
}

TEST(IniFileReaderTest, ArbitraryBytesNeverBreakTheReader) {
  std::mt19937 random(20261214);
  const std::string alphabet = "[]=;'\"\r\n\t TEXT_OK\xFF\xFE\x80\xA1\xC7";
  for (int round = 0; round < 400; ++round) {
    std::string bytes(random() % 300, '\0');
    for (char& byte : bytes) {
      byte = random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    }
    if (round % 3 == 0 && bytes.size() >= 2) bytes[0] = '\xFF', bytes[1] = '\xFE';
    CIniFileReader reader;
    Parse(reader, bytes);
    std::u16string value;
    reader.GetDefaultValue(u"TEXT_OK", value);
  }
}

}  // namespace
