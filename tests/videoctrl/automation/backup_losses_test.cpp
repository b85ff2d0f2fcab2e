// The backup's own counts of what it left out and why, as the control hands them to its host
// program: the refusals it answered -1, each under its cause, kept after the stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "tests/videoctrl/automation/vidrack_library.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "videoctrl/control/zel_ctrl_backup_losses.h"

namespace {

constexpr LONG kStart = 1700000000;

class VidrackBackupLossesTest : public VidrackHostTest {
 protected:
  void SetUp() override {
    TESTSUPPORT_REQUIRE_TOOL("x264");
    TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
    VidrackHostTest::SetUp();
    ASSERT_EQ(dispatch_->QueryInterface(IID_IZelCtrlBackupLosses, losses_.receive_void()), S_OK);
  }
  void TearDown() override {
    losses_.reset();
    VidrackHostTest::TearDown();
  }
  com::ComPtr<IZelCtrlBackupLosses> losses_;
};

TEST_F(VidrackBackupLossesTest, TheRefusalsOfTheLastBackupAreCountedByCauseAndKeptAfterItsStop) {
  BackupLossCounts counts;
  counts.picturesLeftOut = 7;
  EXPECT_EQ(losses_->GetBackupLosses(0, &counts), S_FALSE) << "no backup started yet";
  EXPECT_EQ(counts.picturesLeftOut, 0);
  EXPECT_EQ(losses_->GetBackupLosses(16, &counts), E_INVALIDARG);
  EXPECT_EQ(losses_->GetBackupLosses(0, nullptr), E_POINTER);

  TempDir dir;
  const std::vector<std::vector<uint8_t>> frames = SplitIntoFrames(EncodeStream(dir, "losses", 176, 144, 25, 1));
  ASSERT_EQ(frames.size(), 25u);
  const std::string folder = root_ + "/backup";
  std::filesystem::create_directories(folder);
  com::Bstr path(folder.c_str());
  LONG result = 7;
  ASSERT_EQ(control_->vx_startlocalavibackup(kStart, kStart + 60, path.get(), nullptr, -1, 1, &result), S_OK);
  ASSERT_EQ(result, 0);
  // 34 pictures of one second within its first 500 ms: 30 fill its chunks, and the next
  // second's first chunks lie more than 100 ms past the last ones' stamps. A key picture
  // again in the second after.
  int refused = 0;
  for (int n = 0; n < 35; ++n) {
    const bool next = n == 34;
    const std::vector<uint8_t>& frame = frames[next ? 0 : static_cast<size_t>(n) % frames.size()];
    result = 7;
    ASSERT_EQ(control_->vx_setlocalavibackupdata(0, kStart + (next ? 1 : 0), next ? 0 : n * 15, frame.data(),
                                                 static_cast<LONG>(frame.size()), 0, n == 0 || next, &result),
              S_OK);
    refused += result == -1;
  }
  ASSERT_EQ(control_->vx_stoplocalavibackup(&result), S_OK);
  EXPECT_EQ(refused, 4);
  ASSERT_EQ(losses_->GetBackupLosses(0, &counts), S_OK);
  EXPECT_EQ(counts.picturesLeftOut, 4);
  EXPECT_EQ(counts.picturesRefusedQueueFull, 0);
  EXPECT_EQ(counts.picturesRefusedTooLarge, 0);
  EXPECT_EQ(counts.picturesNotWritten, 0);
  ASSERT_EQ(losses_->GetBackupLosses(1, &counts), S_OK);
  EXPECT_EQ(counts.picturesLeftOut, 0);
}

}  // namespace
