// The line a second Ctrl-C or SIGTERM writes says what the quick end leaves undone at the point
// the play has reached: the outputs still due, else the reports not yet printed.
#include "host/vxhost/unfinished_outputs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

// The Note calls set the state that SayWhatAQuickEndLeavesUndone reads. Each case first calls
// NoteOutputsDue, naming a snapshot file and a backup folder or leaving them empty, then marks as
// done the steps its name gives. The cases run in the order written.
TEST(UnfinishedOutputs, TheLineSaysWhatIsLeftAtThePointThePlayHasReached) {
  // The opening names Ctrl-C because SIGINT is the signal each case passes.
  const std::string quick_end = "vxhost: a second Ctrl-C (SIGINT) ends vxhost at once";
  struct Case {
    const char* name;
    std::function<void()> reach;
    std::string says;
  } const cases[] = {
      {"playing, nothing asked", [] { vxhost::NoteOutputsDue("", ""); }, ", before it reports what it fed"},
      {"playing, both asked", [] { vxhost::NoteOutputsDue("view.bmp", "backup"); },
       ": no snapshot is written to view.bmp, and the backup files in backup are left incomplete (the AVI files "
       "without their index)"},
      {"outputs complete, fed line not out",
       [] {
         vxhost::NoteOutputsDue("view.bmp", "backup");
         vxhost::NoteSnapshotDone();
         vxhost::NoteBackupDone();
       },
       ", before it reports what it fed and wrote"},
      {"fed line out, outputs complete",
       [] {
         vxhost::NoteOutputsDue("", "backup");
         vxhost::NoteBackupDone();
         vxhost::NoteFeedReported();
       },
       ", before it reports what it wrote"},
      {"fed line out, snapshot still due",
       [] {
         vxhost::NoteOutputsDue("view.bmp", "");
         vxhost::NoteFeedReported();
       },
       ": no snapshot is written to view.bmp"},
      {"fed line out, nothing asked",
       [] {
         vxhost::NoteOutputsDue("", "");
         vxhost::NoteFeedReported();
       },
       ", before it names any stream that showed no picture"},
      {"play reported",
       [] {
         vxhost::NoteOutputsDue("view.bmp", "backup");
         vxhost::NotePlayReported();
       },
       ", after the play has ended and said all it had to say"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The point is reached before stderr is captured, so only the line written for the signal is
    // compared.
    c.reach();
    testing::internal::CaptureStderr();
    vxhost::SayWhatAQuickEndLeavesUndone(SIGINT);
    // The expected text is the shared opening, then the case's tail, then a newline: for "playing,
    // nothing asked" that is quick_end + ", before it reports what it fed" + "\n".
    EXPECT_EQ(testing::internal::GetCapturedStderr(), quick_end + c.says + "\n");
  }
}

}  // namespace
