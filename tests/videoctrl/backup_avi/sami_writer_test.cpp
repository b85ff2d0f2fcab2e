/*
 * Checks the text pieces of a SAMI caption file: one caption line per file second carrying a UTC
 * date and time, the header with its title, and the footer.
 */
#include <gtest/gtest.h>

#include "videoctrl/backup/sami_writer.h"

namespace {

TEST(SamiWriter, CaptionShowsTheUtcDateInEachOrder) {
  struct Case {
    // Start is index times 1000 ms; order 0 puts the year first, 1 the month first and 2 the day
    // first, and order 3 yields an empty line.
    int32_t index, seconds, order;
    const char* line;
  } cases[] = {
      {0, 1000000000, 0, "<SYNC Start=0000><P>2001-09-09 01:46:40\r\n"},
      {0, 1000000000, 1, "<SYNC Start=0000><P>09-09-2001 01:46:40\r\n"},
      {0, 1000000000, 2, "<SYNC Start=0000><P>09-09-2001 01:46:40\r\n"},
      {1, 1000086400, 1, "<SYNC Start=1000><P>09-10-2001 01:46:40\r\n"},
      {1, 1000086400, 2, "<SYNC Start=1000><P>10-09-2001 01:46:40\r\n"},
      {12, 1000086400, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SamiCaption(c.index, c.seconds, c.order), c.line);
  }
}

TEST(SamiWriter, HeaderCarriesTheTitleBetweenSpaces) {
  const std::string header = SamiHeader("C:\\bk\\CH01_Gate.");
  EXPECT_EQ(header.rfind("<SAMI>\r\n<HEAD>\r\n<TITLE> C:\\bk\\CH01_Gate. </TITLE>\r\n", 0), 0u);
  EXPECT_NE(header.find("SAMIType: CC;}\r\n-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n"), std::string::npos);
  EXPECT_EQ(SamiFooter(), "</BODY>\r\n</SAMI>\r\n");
}

TEST(SamiWriter, TitleMarkupCharactersAreEscaped) {
  // The ampersand and angle brackets in the title come out as entities, while backslashes stay as
  // they are.
  const std::string header = SamiHeader("C:\\bk\\CH01_A&B<C>.");
  EXPECT_EQ(header.rfind("<SAMI>\r\n<HEAD>\r\n<TITLE> C:\\bk\\CH01_A&amp;B&lt;C&gt;. </TITLE>\r\n", 0), 0u);
}

}  // namespace
