/*
 * Checks GUID text conversion: GuidLiteral builds a GUID constant from braced or bare text,
 * FormatGuid and ParseGuid convert between the braced upper-case form and GUID, and
 * StringFromGUID2 and CLSIDFromString do the same for char16_t text, including their buffer-size
 * and error results.
 */
#include <gtest/gtest.h>

#include "platform/com/guid.h"

namespace {

constexpr GUID kSample = com::GuidLiteral("{FC1DEAB8-480A-4639-A994-60246338A757}");

TEST(Guid, FormatsAndParsesBackTheSameBytes) {
  EXPECT_EQ(com::FormatGuid(kSample), "{FC1DEAB8-480A-4639-A994-60246338A757}");
  // Lower-case hex is accepted and gives the same bytes as the upper-case literal.
  auto parsed = com::ParseGuid("{fc1deab8-480a-4639-a994-60246338a757}");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(IsEqualGUID(*parsed, kSample));
  // The first group becomes Data1 and the last two groups fill Data4 in order.
  EXPECT_EQ(kSample.Data1, 0xFC1DEAB8u);
  EXPECT_EQ(kSample.Data2, 0x480Au);
  EXPECT_EQ(kSample.Data4[0], 0xA9);
  EXPECT_EQ(kSample.Data4[7], 0x57);
}

TEST(Guid, RefusesMalformedText) {
  const char* bad[] = {
      "FC1DEAB8-480A-4639-A994-60246338A757",     // no braces
      "{FC1DEAB8-480A-4639-A994-60246338A75}",    // short
      "{FC1DEAB8-480A-4639-A994-60246338A7577}",  // long
      "{FC1DEAB8-480A-4639-A994+60246338A757}",   // wrong separator
      "{FC1DEAB8-480A-4639-A994-60246338A75G}",   // not hex
      "{FC1DEAB8480A-4639-A994-60246338A757-}",   // dash misplaced
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(com::ParseGuid(text)) << text;
}

TEST(Guid, WideTextFunctions) {
  char16_t buffer[39];
  // 38 characters plus the terminator, so the returned count is 39.
  ASSERT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  CLSID back{};
  ASSERT_EQ(CLSIDFromString(buffer, &back), S_OK);
  EXPECT_EQ(back, kSample);
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);  // no room for the terminator
  EXPECT_EQ(CLSIDFromString(u"{nonsense}", &back), CO_E_CLASSSTRING);
}

}  // namespace
