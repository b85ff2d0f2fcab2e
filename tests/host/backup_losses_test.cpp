// What vxhost says the backup dropped, from the control's answers, the backup's own counts of
// why it refused or left out what it did, and the pictures missing from its files: each loss
// counted once, under the cause the backup gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/vxhost/backup_losses.h"
#include "videoctrl/backup/avi_ring_entry.h"

namespace {

using vxhost::BackupAnswers;
using vxhost::NotWrittenCause;
using vxhost::PicturesNotWritten;

// One picture offered to the backup: its channel index, whether it is a key picture, and whether
// the control took it.
struct Picture {
  int channel;
  bool key;
  bool taken;
};

// Counts with only the queue-full refusals set and every other count left at its default.
BackupLossCounts QueueFull(int64_t pictures) {
  BackupLossCounts c;
  c.picturesRefusedQueueFull = pictures;
  return c;
}

// Wraps per-channel counts as a present answer; std::nullopt stands for a control that gives no
// counts.
std::optional<std::vector<BackupLossCounts>> Told(std::vector<BackupLossCounts> channels) { return channels; }

// 34 pictures in one second, the last 4 refused.
std::vector<Picture> FourOfThirtyFourRefused() {
  // Picture 0 is the key picture and indices 0 to 29 are taken, so 30 are taken and 4 refused,
  // matching the 30 chunks a second in the expected line.
  std::vector<Picture> pictures;
  for (int i = 0; i < 34; ++i) pictures.push_back(Picture{0, i == 0, i < 30});
  return pictures;
}

TEST(BackupLosses, RefusalsCountUnderTheBackupsOwnCausesAndLossesInTheFilesBeside) {
  BackupLossCounts tooLargeThenRun;
  tooLargeThenRun.picturesRefusedTooLarge = 2;
  BackupLossCounts noRoom;
  noRoom.picturesLeftOut = 4;
  BackupLossCounts soundLeftOut;
  soundLeftOut.audioBytesNotPlaced = 144000;
  soundLeftOut.audioBytesNotWritten = 960;
  BackupLossCounts audioRefused;
  audioRefused.audioPiecesRefused = 2;
  // Integer division, so the line shows the limit in whole kilobytes, rounded down.
  const std::string tooLarge = std::to_string(kAviEntryDataMax / 1024);
  struct Case {
    const char* what;
    std::vector<Picture> pictures;
    std::vector<bool> audio;  // taken or not, in order
    std::optional<std::vector<BackupLossCounts>> losses;
    std::vector<PicturesNotWritten> not_written;
    std::vector<size_t> taken;  // per channel
    std::string line;
  };
  // The line groups losses by cause, not by channel: the queue-full clause comes first although
  // its losses are on channel 1. Sound bytes never count as frames. With no counts, one refused
  // picture and one refused audio piece give "2 frames refused". In the last case, 2 refused audio
  // chunks plus 3 and 5 missing pictures make 10; the kUnknown entry of 0 pictures adds no clause.
  const Case cases[] = {
      {"nothing lost",
       {{0, true, true}, {0, false, true}},
       {true},
       Told({BackupLossCounts{}}),
       {},
       {2},
       "the backup dropped 0 frames"},
      // The control refuses what comes before a channel's first key picture on purpose.
      {"before the first key picture",
       {{0, false, true}, {0, true, true}, {0, false, true}},
       {},
       Told({BackupLossCounts{}}),
       {},
       {2},
       "the backup dropped 0 frames"},
      {"a full queue, then the pictures up to the next key picture",
       {{0, true, true}, {0, false, false}, {0, false, false}, {0, true, true}, {0, false, true}},
       {},
       Told({QueueFull(2)}),
       {},
       {3},
       "the backup dropped 2 frames: 2 pictures refused while its writer fell behind (its queue was full), with "
       "those that refer to them"},
      {"a key picture too large and the one after it on one channel, a full queue on another",
       {{0, true, false}, {1, true, false}, {0, false, false}, {1, false, false}, {0, true, true}},
       {},
       Told({tooLargeThenRun, QueueFull(2)}),
       {},
       {1, 0},
       "the backup dropped 4 frames: 2 pictures refused while its writer fell behind (its queue was full), with "
       "those that refer to them; 2 pictures refused as larger than the " +
           tooLarge + " KB it takes, with those that refer to them"},
      {"more pictures in a second than its chunks hold",
       FourOfThirtyFourRefused(),
       {},
       Told({noRoom}),
       {},
       {30},
       "the backup dropped 4 frames: 4 pictures left out as more than its 30 chunks a second hold, with those that "
       "refer to them"},
      // The same answers, refused by a full queue: filed as the backup counted them, where
      // replaying its placement rule would call them left out for want of chunks.
      {"refusals that look like a crowded second but were a full queue",
       FourOfThirtyFourRefused(),
       {},
       Told({QueueFull(4)}),
       {},
       {30},
       "the backup dropped 4 frames: 4 pictures refused while its writer fell behind (its queue was full), with "
       "those that refer to them"},
      {"sound taken and left out, beside the pictures",
       {{0, true, true}},
       {true},
       Told({soundLeftOut}),
       {},
       {1},
       "the backup dropped 0 frames; and 144000 bytes of sound taken but left out: stamped where no second of its "
       "files could hold it; 960 bytes of sound taken but not written: its files refused the writes"},
      {"a control that does not tell its counts",
       {{0, true, true}, {0, false, false}},
       {false},
       std::nullopt,
       {},
       {1},
       "the backup dropped 2 frames: 2 frames refused"},
      {"audio refused, pictures taken but missing from files that refused writes or were never opened",
       {{0, true, true}, {0, false, true}},
       {true, false, false},
       Told({audioRefused}),
       {{3, NotWrittenCause::kWriteFailed}, {0, NotWrittenCause::kUnknown}, {5, NotWrittenCause::kOpenFailed}},
       {2},
       "the backup dropped 10 frames: 2 audio chunks refused while its queue was full; 3 pictures not written: its "
       "files refused the writes; 5 pictures not written: it could not open its files and took no more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupAnswers answers;
    // Channels are made by the indices seen; in the two-channel case channel 0 takes only its last
    // key picture, so the taken counts are 1 and 0.
    for (const Picture& p : c.pictures) answers.NotePicture(p.channel, p.key, p.taken);
    for (bool taken : c.audio) answers.NoteAudio(taken);
    ASSERT_EQ(answers.Channels().size(), c.taken.size());
    for (size_t ch = 0; ch < c.taken.size(); ++ch) EXPECT_EQ(answers.Channels()[ch].taken, c.taken[ch]) << ch;
    // The pictures missing from the files are passed beside the control's counts, not noted into
    // the answers.
    EXPECT_EQ(vxhost::BackupDroppedLine(answers, c.losses, c.not_written), c.line);
  }
}

}  // namespace
