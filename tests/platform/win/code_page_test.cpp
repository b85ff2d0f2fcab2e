// Code-page conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/win.h"

namespace {

// Converts in two passes. The first call, with a null buffer and size 0, returns how many UTF-16
// units are needed. The second call fills a string of exactly that size. If the first call fails
// it returns 0, so an empty string comes back and no second call is made. The input length is
// passed explicitly, so no terminator is counted or written.
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  }
  return out;
}

// Same two-pass scheme, toward bytes. When usedDefault is given, both passes write it; it tells
// whether some character had no mapping in the code page and was replaced.
std::string ToBytes(UINT codePage, const std::u16string& text, BOOL* usedDefault = nullptr) {
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, usedDefault);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                                  usedDefault),
              n);
  }
  return out;
}

const std::u16string kHangul = u"\uD55C\uAD6D\uC5B4 \uD14C\uC2A4\uD2B8";  // "Korean test"
const std::string kHangulCp949 = "\xC7\xD1\xB1\xB9\xBE\xEE \xC5\xD7\xBD\xBA\xC6\xAE";

TEST(CodePage, Utf8PagesRoundTrip) {
  const std::string utf8 = "abc \xED\x95\x9C \xF0\x9F\x98\x80";
  // CP_ACP and CP_THREAD_ACP must behave exactly like CP_UTF8 here. The four-byte sequence comes
  // back as a surrogate pair and re-encodes to the same bytes.
  for (UINT page : {CP_ACP, CP_THREAD_ACP, CP_UTF8}) {
    SCOPED_TRACE(page);
    std::u16string wide = ToWide(page, utf8);
    EXPECT_EQ(wide, u"abc \uD55C \U0001F600");
    EXPECT_EQ(ToBytes(page, wide), utf8);
  }
}

TEST(CodePage, Cp949HangulRoundTrip) {
  EXPECT_EQ(ToWide(949, kHangulCp949), kHangul);
  // Starts TRUE, so the check below proves the call cleared it rather than leaving it untouched.
  BOOL used = TRUE;
  EXPECT_EQ(ToBytes(949, kHangul, &used), kHangulCp949);
  EXPECT_FALSE(used);
}

TEST(CodePage, Cp1252AndUnmappableCharacters) {
  EXPECT_EQ(ToWide(1252, "caf\xE9 \x80"), u"caf\u00E9 \u20AC");
  EXPECT_EQ(ToBytes(1252, u"caf\u00E9 \u20AC"), "caf\xE9 \x80");
  // Starts FALSE, so only the call can make it true.
  BOOL used = FALSE;
  // A character outside code page 1252 becomes the default '?', and the characters around it keep
  // their places.
  EXPECT_EQ(ToBytes(1252, u"a\uD55Cb", &used), "a?b");
  EXPECT_TRUE(used);
}

TEST(CodePage, InvalidInputIsReportedOrReplaced) {
  const std::string bad = "a\xC0\xAF" "b\xED\xA0\x80" "c\xE2\x82";  // overlong, surrogate, cut
  // With MB_ERR_INVALID_CHARS the whole conversion fails with 0. Without the flag, each bad
  // sequence becomes U+FFFD: the result starts with 'a', keeps 'b', and ends with the replacement
  // for the cut sequence.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad.data(), static_cast<int>(bad.size()), nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  std::u16string replaced = ToWide(CP_UTF8, bad);
  EXPECT_EQ(replaced.front(), u'a');
  EXPECT_EQ(replaced.back(), u'\uFFFD');
  EXPECT_NE(replaced.find(u'b'), std::u16string::npos);

  const std::string badHangul = "\xC7\xD1\xFF";  // a valid pair, then a byte no character starts with
  // The strict flag applies to code page 949 too. Without it, the stray byte becomes a single
  // U+FFFD after the decoded pair.
  EXPECT_EQ(MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, badHangul.data(), 3, nullptr, 0), 0);
  EXPECT_EQ(ToWide(949, badHangul), u"\uD55C\uFFFD");

  // A high surrogate with no low surrogate after it. Strict conversion fails; lenient conversion
  // writes the UTF-8 bytes of U+FFFD in its place.
  const char16_t lone[] = {u'x', 0xD800, u'y'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ToBytes(CP_UTF8, std::u16string(lone, 3)), "x\xEF\xBF\xBDy");
  // An unknown code page number fails with ERROR_INVALID_PARAMETER instead of falling back to some
  // default page.
  EXPECT_EQ(MultiByteToWideChar(123456, 0, "a", 1, nullptr, 0), 0) << "unknown code page";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePage, TerminatedInputAndShortBuffersNeverOverrun) {
  // A length of -1 means the input ends at its NUL, and the count includes that NUL: 3 letters + 1
  // = 4.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4) << "the terminator counts";
  WCHAR out[6];
  std::fill(std::begin(out), std::end(out), u'#');
  // A buffer of 3 cannot hold the 4 units, so the call fails with 0. It must not write past
  // out[2], which the '#' still in out[3] proves.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out[3], u'#');
  // With room for exactly 4 units the terminator lands in out[3], and out[4] stays untouched.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 4), 4);
  EXPECT_EQ(std::u16string(out), u"abc");
  EXPECT_EQ(out[4], u'#');

  char bytes[8];
  std::fill(std::begin(bytes), std::end(bytes), '#');
  // The terminated Hangul text needs more than 5 bytes, so the call fails and bytes[5] keeps its
  // fill.
  EXPECT_EQ(WideCharToMultiByte(949, 0, kHangul.c_str(), -1, bytes, 5, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(bytes[5], '#');
  // A zero input length is rejected with 0, not treated as an empty success.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, out, 4), 0);
  // UTF-8 takes no default character, so passing one makes the call fail.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 8, "?", nullptr), 0) << "no default char for UTF-8";
}

}  // namespace
