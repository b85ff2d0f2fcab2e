// The reference tools run under a UTF-8 locale whatever the test's own environment says, so
// that they read and print non-ASCII file names alike on every machine.
#include "tests/support/reference_tools.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

TEST(RunCommand, ToolsSeeAUtf8LocaleWhateverTheTestRunsIn) {
  const char* const bare_locales[] = {"C", "POSIX", ""};
  for (const char* locale : bare_locales) {
    ScopedEnv all("LC_ALL", locale);
    ScopedEnv lang("LANG", locale);
    ScopedEnv ctype("LC_CTYPE", locale);
    EXPECT_EQ(run_command("locale charmap").output, "UTF-8\n") << "LC_ALL='" << locale << "'";
  }
}

TEST(RunCommand, HangulFileNamesComeBackAsTheyWereWritten) {
  ScopedEnv all("LC_ALL", "C");
  TempDir dir;
  const std::string name = "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC";  // a Hangul camera name
  ASSERT_TRUE(write_file(dir.path() / name, {1, 2, 3}));
  // ls -b escapes every byte it cannot print: under the C locale, every byte of the name.
  const CommandResult result = run_command("cd " + quoted(dir.path()) + " && ls -b");
  EXPECT_EQ(result.output, name + "\n");
}

}  // namespace
}  // namespace testsupport
