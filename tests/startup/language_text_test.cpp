// The text table: primary file, fallback file and the text shown when neither can be read.
#include <gtest/gtest.h>

#include <string>

#include "startup/language_text.h"
#include "tests/startup/startup_test_support.h"

namespace {

using startup_test::SystemPath;
using startup_test::TempDir;
using startup_test::WriteBytes;

// Checks CLanguageText by writing language files into a temporary folder, loading a primary and a
// fallback path, then looking up keys. A key that is missing or empty in the primary is answered
// by the fallback. A key found in neither file gives an empty string. While no file could be read,
// the keys give the fixed notice.
class LanguageTextTest : public ::testing::Test {
 protected:
  // Returns the written file's path in the form that Load takes.
  std::u16string File(const char* name, const std::string& content) {
    WriteBytes(folder_.path() / name, content);
    return SystemPath(folder_.path() / name);
  }
  std::u16string Missing() const { return SystemPath(folder_.path() / "missing.lan"); }
  TempDir folder_;
  CLanguageText text_;
};

TEST_F(LanguageTextTest, NothingLoadedGivesTheNoticeForEveryKey) {
  EXPECT_EQ(text_.GetText(u"TEXT_OK"), u"Can't load language file");
  EXPECT_EQ(text_.Load(Missing(), Missing()), 0);
  EXPECT_EQ(text_.GetText(u"TEXT_OK"), u"Can't load language file");
  EXPECT_EQ(text_.GetText(u"TEXT_RUN_AX"), u"Can't load language file");
  EXPECT_EQ(text_.Load(u"", u""), 0);
  EXPECT_EQ(text_.GetText(u"TEXT_OK"), u"Can't load language file");
}

TEST_F(LanguageTextTest, FallbackAnswersWhatThePrimaryLacks) {
  const std::u16string english = File("english.lan",
                                      "[GENERAL]\nCODEPAGE=1252\n[TEXT]\nTEXT_RUN_AX=run erase activex program\n"
                                      "TEXT_OK=OK\nONLY_EN=en\n");
  const std::u16string korean = File("korean.lan", startup_test::Encode(
      "[GENERAL]\nCODEPAGE=949\n[TEXT]\nTEXT_RUN_AX=ActiveX 삭제\nTEXT_OK\nEMPTY=\n", "CP949"));
  EXPECT_EQ(text_.Load(korean, english), 1);
  EXPECT_EQ(text_.GetText(u"TEXT_RUN_AX"), u"ActiveX 삭제");
  // TEXT_OK stands alone in the Korean file, so its empty value falls through to the English OK.
  EXPECT_EQ(text_.GetText(u"TEXT_OK"), u"OK");  // present but empty in the primary
  EXPECT_EQ(text_.GetText(u"ONLY_EN"), u"en");
  EXPECT_EQ(text_.GetText(u"NOWHERE"), u"");

  EXPECT_EQ(text_.Load(Missing(), english), 1);  // the primary missing
  EXPECT_EQ(text_.GetText(u"TEXT_OK"), u"OK");
  // With an empty fallback path, the English file read by the earlier Load no longer answers
  // ONLY_EN.
  EXPECT_EQ(text_.Load(korean, u""), 1);  // no fallback: the earlier one is forgotten
  EXPECT_EQ(text_.GetText(u"ONLY_EN"), u"");
}

TEST_F(LanguageTextTest, EscapesBecomeLineBreaks) {
  const std::u16string file = File("english.lan", "[TEXT]\nA=Line1\\nLine2\\r\\n\nB=a\\\\n\\x\\\nC=\\");
  ASSERT_EQ(text_.Load(file, file), 1);
  EXPECT_EQ(text_.GetText(u"A"), u"Line1\nLine2\r\n");
  // A doubled backslash is no escape: its second backslash pairs with n to make a line break,
  // while \x and the final backslash stay as written.
  EXPECT_EQ(text_.GetText(u"B"), u"a\\\n\\x\\");
  EXPECT_EQ(text_.GetText(u"C"), u"\\");
}

}  // namespace
