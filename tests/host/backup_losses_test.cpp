// What vxhost says the backup dropped, from the control's answers and the pictures missing from
// its files: each loss counted once, under the cause that refused the picture the lost ones
// refer to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/vxhost/backup_losses.h"
#include "videoctrl/backup/avi_ring_entry.h"

namespace {

using vxhost::BackupAnswers;
using vxhost::NotWrittenCause;
using vxhost::PicturesNotWritten;

struct Picture {
  int channel;
  bool key;
  bool taken;
  size_t bytes = 1000;
  int32_t msec = 0;  // of second 1000
};

constexpr size_t kTooLarge = static_cast<size_t>(kAviEntryDataMax) + 1;

// 34 pictures 15 ms apart, the first a key picture; the control answers as its rule does.
std::vector<Picture> MoreThanASecondHolds() {
  std::vector<Picture> pictures;
  for (int i = 0; i < 34; ++i) pictures.push_back(Picture{0, i == 0, i < 30, 1000, i * 15});
  return pictures;
}

TEST(BackupLosses, RefusedPicturesCountUnderTheCauseOfTheirRunAndLossesInTheFilesBeside) {
  struct Case {
    const char* what;
    std::vector<Picture> pictures;
    std::vector<bool> audio;  // taken or not, in order
    std::vector<PicturesNotWritten> not_written;
    std::vector<size_t> taken;  // per channel
    std::string line;
  };
  const Case cases[] = {
      {"nothing lost", {{0, true, true}, {0, false, true}}, {true}, {}, {2}, "the backup dropped 0 frames"},
      // The control refuses what comes before a channel's first key picture on purpose.
      {"before the first key picture",
       {{0, false, true}, {0, true, true}, {0, false, true}},
       {},
       {},
       {2},
       "the backup dropped 0 frames"},
      {"a full queue, then the pictures up to the next key picture",
       {{0, true, true}, {0, false, false}, {0, false, false}, {0, true, true}, {0, false, true}},
       {},
       {},
       {3},
       "the backup dropped 2 frames: 2 pictures refused while its writer fell behind (its queue was full), with "
       "those that refer to them"},
      {"a key picture too large, the pictures after it, then a full queue on another channel",
       {{0, true, false, kTooLarge}, {1, true, false}, {0, false, false}, {1, false, false}, {0, true, true}},
       {},
       {},
       {1, 0},
       "the backup dropped 4 frames: 2 pictures refused while its writer fell behind (its queue was full), with "
       "those that refer to them; 2 pictures refused as larger than the " +
           std::to_string(kAviEntryDataMax / 1024) + " KB it takes, with those that refer to them"},
      // A second of 34 pictures stamped in its first half: 30 fill its chunks, and the
      // spill reaches only 100 ms past a stamp, so the last ones find no chunk.
      {"more pictures in a second than its chunks hold",
       MoreThanASecondHolds(),
       {},
       {},
       {30},
       "the backup dropped 4 frames: 4 pictures left out as more than its 30 a second hold within 100 ms of their "
       "stamps, with those that refer to them"},
      {"audio refused, pictures taken but missing from files that refused writes or were never opened",
       {{0, true, true}, {0, false, true}},
       {true, false, false},
       {{3, NotWrittenCause::kWriteFailed}, {0, NotWrittenCause::kUnknown}, {5, NotWrittenCause::kOpenFailed}},
       {2},
       "the backup dropped 10 frames: 2 audio chunks refused while its queue was full; 3 pictures not written: its "
       "files refused the writes; 5 pictures not written: it could not open its files and took no more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupAnswers answers;
    for (const Picture& p : c.pictures) {
      const std::vector<uint8_t> bytes(p.bytes, 0);  // of no known kind: the host's key flag counts
      answers.NotePicture(p.channel, vxhost::FrameStamp{1000, p.msec}, bytes, p.key, p.taken);
    }
    for (bool taken : c.audio) answers.NoteAudio(taken);
    ASSERT_EQ(answers.Channels().size(), c.taken.size());
    for (size_t ch = 0; ch < c.taken.size(); ++ch) EXPECT_EQ(answers.Channels()[ch].taken, c.taken[ch]) << ch;
    EXPECT_EQ(vxhost::BackupDroppedLine(answers, c.not_written), c.line);
  }
}

}  // namespace
