// The feed plan (order and time stamps of pictures and audio) and the feeder thread: what it
// sends where, how it offers a refused picture again, and how a stop interrupts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/vxhost/stream_feeder.h"

namespace {

using recorder::StreamEntry;

std::vector<StreamEntry> Pictures(int count, uint8_t tag) {
  std::vector<StreamEntry> entries;
  for (int k = 0; k < count; ++k) entries.push_back({{0, 0, 0, 1, tag, static_cast<uint8_t>(k)}, k == 0});
  return entries;
}

TEST(FeedPlan, StampsAndPictureOffsets) {
  struct Case {
    size_t picture;
    int64_t offset_ms;
  };
  // k / 30 s rounded up: picture k of a second takes video chunk k of a backup (msec / 33.33).
  const Case cases[] = {{0, 0}, {1, 34}, {2, 67}, {3, 100}, {29, 967}, {30, 1000}, {31, 1034}, {90, 3000}};
  for (const Case& c : cases) {
    EXPECT_EQ(vxhost::PictureOffsetMs(c.picture), c.offset_ms) << c.picture;
    EXPECT_EQ(static_cast<int>(static_cast<float>(c.offset_ms % 1000) / 33.33333206176758f),
              static_cast<int>(c.picture % 30));
  }
  const vxhost::FrameStamp stamp = vxhost::StampAt(1700000000, 2967);
  EXPECT_EQ(stamp.seconds, 1700000002);
  EXPECT_EQ(stamp.msec, 967);
}

TEST(FeedPlan, TimeOrderPicturesBeforeAudioSlotsInOrder) {
  const std::vector<std::vector<StreamEntry>> streams = {Pictures(3, 0xA0), Pictures(2, 0xB0)};
  const std::vector<uint8_t> audio(1700, 0x7F);  // 800 + 800 + 100 bytes: at 0, 50 and 100 ms
  const std::vector<vxhost::FeedItem> plan = vxhost::BuildFeedPlan(streams, audio);
  struct Expected {
    int64_t offset_ms;
    int slot;
    size_t size;
  };
  const Expected expected[] = {{0, 0, 6},  {0, 1, 6},     {0, -1, 800}, {34, 0, 6},
                               {34, 1, 6}, {50, -1, 800}, {67, 0, 6},   {100, -1, 100}};
  ASSERT_EQ(plan.size(), std::size(expected));
  for (size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plan[i].offset_ms, expected[i].offset_ms);
    EXPECT_EQ(plan[i].slot, expected[i].slot);
    EXPECT_EQ(plan[i].bytes.size(), expected[i].size);
  }
  EXPECT_TRUE(plan[0].key);
  EXPECT_FALSE(plan[3].key);
}

// Each stream at its own rate: picture k at k / rate seconds, rounded up to the millisecond.
// A backup has 30 chunks a second (chunk = msec / 33.33): at 15 a second every other chunk
// stays empty and the stream keeps its pace; at 60 two pictures fall on each chunk.
TEST(FeedPlan, PicturesAreOffsetAtTheirStreamsRate) {
  struct Case {
    double rate;
    std::vector<int64_t> offsets;  // of pictures 0, 1, 2, ...
  };
  const Case cases[] = {
      {30, {0, 34, 67, 100, 134}},
      {15, {0, 67, 134, 200, 267}},
      {60, {0, 17, 34, 50, 67}},
      {25, {0, 40, 80, 120, 160}},
      {30000.0 / 1001, {0, 34, 67, 101, 134}},
      {0.5, {0, 2000, 4000, 6000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    for (size_t k = 0; k < c.offsets.size(); ++k) EXPECT_EQ(vxhost::PictureOffsetMs(k, c.rate), c.offsets[k]) << k;
  }
  EXPECT_EQ(vxhost::PictureOffsetMs(15, 15), 1000);
  EXPECT_EQ(vxhost::PictureOffsetMs(60, 60), 1000);
  EXPECT_EQ(vxhost::PictureOffsetMs(30000, 30000.0 / 1001), 1001000);

  // Streams at 15 and 60 a second beside audio: in time order, pictures before audio.
  const std::vector<std::vector<StreamEntry>> streams = {Pictures(3, 0xA0), Pictures(5, 0xB0)};
  const std::vector<uint8_t> audio(1600, 0xFF);  // chunks at 0 and 50 ms
  const double rates[] = {15, 60};
  const std::vector<vxhost::FeedItem> plan = vxhost::BuildFeedPlan(streams, audio, rates);
  const std::pair<int64_t, int> expected[] = {{0, 0},  {0, 1},   {0, -1}, {17, 1}, {34, 1},
                                              {50, 1}, {50, -1}, {67, 0}, {67, 1}, {134, 0}};
  ASSERT_EQ(plan.size(), std::size(expected));
  for (size_t i = 0; i < plan.size(); ++i) EXPECT_EQ(std::make_pair(plan[i].offset_ms, plan[i].slot), expected[i]) << i;
}

// Records every call; refuses the first `refusals` offers of each picture.
class RecordingSink : public vxhost::FeedSink {
 public:
  struct Call {
    std::string kind;  // "video", "audio", "backup"
    int slot;
    vxhost::FrameStamp stamp;
    size_t size;
    bool key;
  };

  int refusals_per_picture = 0;
  bool refuse_always = false;
  size_t refuse_larger_than = SIZE_MAX;  // bytes
  bool backup_drops_key_pictures = false;

  bool ShowVideo(int slot, vxhost::FrameStamp stamp, std::span<const uint8_t> bytes, bool key) override {
    std::lock_guard<std::mutex> lock(lock_);
    ++offers_;
    if (refuse_always || bytes.size() > refuse_larger_than || refused_of_current_ < refusals_per_picture) {
      ++refused_of_current_;
      return false;
    }
    refused_of_current_ = 0;
    calls_.push_back({"video", slot, stamp, bytes.size(), key});
    return true;
  }
  void PlayAudio(vxhost::FrameStamp stamp, std::span<const uint8_t> bytes) override {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.push_back({"audio", -1, stamp, bytes.size(), false});
  }
  bool BackUp(int channel, vxhost::FrameStamp stamp, std::span<const uint8_t> bytes, bool audio, bool key) override {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.push_back({audio ? "backup audio" : "backup", channel, stamp, bytes.size(), key});
    return !(backup_drops_key_pictures && key);
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(lock_);
    return calls_;
  }
  int Offers() {
    std::lock_guard<std::mutex> lock(lock_);
    return offers_;
  }

 private:
  std::mutex lock_;
  std::vector<Call> calls_;
  int offers_ = 0;
  int refused_of_current_ = 0;
};

void WaitFinished(const vxhost::StreamFeeder& feeder) {
  while (!feeder.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(StreamFeeder, SendsEveryFrameWithItsStampAndBacksItUp) {
  const std::vector<std::vector<StreamEntry>> streams = {Pictures(2, 0xA0), Pictures(1, 0xB0)};
  const std::vector<uint8_t> audio(800, 0x7F);
  RecordingSink sink;
  sink.backup_drops_key_pictures = true;
  vxhost::FeederSettings settings;
  settings.backup = true;
  settings.base_seconds = 1000;
  vxhost::StreamFeeder feeder(vxhost::BuildFeedPlan(streams, audio), &sink, settings);
  feeder.Start();
  WaitFinished(feeder);
  feeder.Stop();

  const std::vector<RecordingSink::Call> calls = sink.Calls();
  struct Expected {
    const char* kind;
    int slot;
    int32_t seconds, msec;
    size_t size;
    bool key;
  };
  const Expected expected[] = {
      {"video", 0, 1000, 0, 6, true},   {"backup", 0, 1000, 0, 6, true},    {"video", 1, 1000, 0, 6, true},
      {"backup", 1, 1000, 0, 6, true},  {"audio", -1, 1000, 0, 800, false}, {"backup audio", 0, 1000, 0, 800, false},
      {"video", 0, 1000, 34, 6, false}, {"backup", 0, 1000, 34, 6, false},
  };
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].kind, expected[i].kind);
    EXPECT_EQ(calls[i].slot, expected[i].slot);
    EXPECT_EQ(calls[i].stamp.seconds, expected[i].seconds);
    EXPECT_EQ(calls[i].stamp.msec, expected[i].msec);
    EXPECT_EQ(calls[i].size, expected[i].size);
    EXPECT_EQ(calls[i].key, expected[i].key);
  }
  const vxhost::FeedCounts counts = feeder.Counts();
  EXPECT_EQ(counts.pictures, 3u);
  EXPECT_EQ(counts.refused, 0u);
  EXPECT_EQ(counts.audio_chunks, 1u);
  EXPECT_EQ(counts.backup_dropped, 2u);  // the two key pictures
}

// The stamps the control and the backup get: a 15 a second stream's 16th picture is stamped a
// whole second after its first.
TEST(StreamFeeder, StampsAStreamAtItsOwnRate) {
  const std::vector<std::vector<StreamEntry>> streams = {Pictures(16, 0xA0)};
  RecordingSink sink;
  vxhost::FeederSettings settings;
  settings.backup = true;
  settings.base_seconds = 1000;
  const double rates[] = {15};
  vxhost::StreamFeeder feeder(vxhost::BuildFeedPlan(streams, {}, rates), &sink, settings);
  feeder.Start();
  WaitFinished(feeder);
  feeder.Stop();
  std::vector<std::pair<int32_t, int32_t>> video, backup;
  for (const RecordingSink::Call& call : sink.Calls())
    (call.kind == "video" ? video : backup).push_back({call.stamp.seconds, call.stamp.msec});
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {1000, 0},   {1000, 67},  {1000, 134}, {1000, 200}, {1000, 267}, {1000, 334}, {1000, 400}, {1000, 467},
      {1000, 534}, {1000, 600}, {1000, 667}, {1000, 734}, {1000, 800}, {1000, 867}, {1000, 934}, {1001, 0}};
  EXPECT_EQ(video, expected);
  EXPECT_EQ(backup, expected);
}

TEST(StreamFeeder, OffersARefusedPictureAgainUnlessRealtime) {
  const std::vector<std::vector<StreamEntry>> streams = {Pictures(3, 0xA0)};
  for (bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "realtime" : "as fast as taken");
    RecordingSink sink;
    sink.refusals_per_picture = 2;
    vxhost::FeederSettings settings;
    settings.realtime = realtime;
    settings.retry_pause_ms = 1;
    vxhost::StreamFeeder feeder(vxhost::BuildFeedPlan(streams, {}), &sink, settings);
    feeder.Start();
    WaitFinished(feeder);
    feeder.Stop();
    const vxhost::FeedCounts counts = feeder.Counts();
    if (realtime) {
      // Each picture is offered once: the sink's two refusals fall on the first two.
      EXPECT_EQ(counts.pictures, 1u);
      EXPECT_EQ(counts.refused, 2u);
      EXPECT_EQ(sink.Offers(), 3);
    } else {
      EXPECT_EQ(counts.pictures, 3u);
      EXPECT_EQ(counts.refused, 0u);
      EXPECT_EQ(sink.Offers(), 9);
    }
  }
}

TEST(StreamFeeder, GivesUpOnAPictureThatIsNeverTaken) {
  const std::vector<std::vector<StreamEntry>> streams = {Pictures(2, 0xA0)};
  RecordingSink sink;
  sink.refuse_always = true;
  vxhost::FeederSettings settings;
  settings.retry_pause_ms = 1;
  settings.retry_limit_ms = 20;
  vxhost::StreamFeeder feeder(vxhost::BuildFeedPlan(streams, {}), &sink, settings);
  feeder.Start();
  WaitFinished(feeder);
  feeder.Stop();
  EXPECT_EQ(feeder.Counts().refused, 2u);
  EXPECT_EQ(feeder.Counts().pictures, 0u);
}

// A play that ends while a picture waits for room in its slot did not have it refused: the
// picture is in none of the counts and is not backed up.
TEST(StreamFeeder, APictureWaitingForRoomWhenStoppedIsNotCountedRefused) {
  const std::vector<std::vector<StreamEntry>> streams = {Pictures(2, 0xA0)};
  RecordingSink sink;
  sink.refuse_always = true;
  vxhost::FeederSettings settings;
  settings.backup = true;
  settings.retry_pause_ms = 1;
  vxhost::StreamFeeder feeder(vxhost::BuildFeedPlan(streams, {}), &sink, settings);
  feeder.Start();
  while (sink.Offers() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  feeder.Stop();
  EXPECT_EQ(feeder.Counts().refused, 0u);
  EXPECT_EQ(feeder.Counts().pictures, 0u);
  for (const vxhost::SlotCounts& slot : feeder.PerSlot()) EXPECT_EQ(slot.refused, 0u);
  EXPECT_TRUE(sink.Calls().empty()) << "backed up: " << sink.Calls().size();
}

// Streams read as they are played (one picture and one chunk of audio ahead) give the plan that
// streams held whole give: the same items, in the same order, with the same bytes.
TEST(FeedPlan, AFeedReadAsItGoesIsThePlanOfTheWholeStreams) {
  class HeldPictures : public vxhost::PictureSource {
   public:
    explicit HeldPictures(std::vector<StreamEntry> entries) : entries_(std::move(entries)) {}
    std::optional<vxhost::SourcePicture> Next() override {
      if (next_ == entries_.size()) return std::nullopt;
      return vxhost::SourcePicture{entries_[next_++], true};
    }

   private:
    std::vector<StreamEntry> entries_;
    size_t next_ = 0;
  };
  class HeldAudio : public vxhost::AudioSource {
   public:
    explicit HeldAudio(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::span<const uint8_t> Next(size_t bytes) override {
      const size_t n = std::min(bytes, bytes_.size() - at_);
      chunk_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
      at_ += n;
      return chunk_;
    }

   private:
    std::vector<uint8_t> bytes_, chunk_;
    size_t at_ = 0;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<StreamEntry>> streams;
    std::vector<double> rates;
    size_t audio_bytes;
  };
  const Case cases[] = {
      {"two streams and audio", {Pictures(40, 0xA0), Pictures(25, 0xB0)}, {}, 16000 + 100},
      {"four streams at their own rates",
       {Pictures(10, 1), Pictures(30, 2), Pictures(61, 3), Pictures(5, 4)},
       {15, 30, 60, 29.97},
       0},
      {"audio alone after a short stream", {Pictures(2, 0xC0)}, {}, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> audio(c.audio_bytes);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7);
    const std::vector<vxhost::FeedItem> plan = vxhost::BuildFeedPlan(c.streams, audio, c.rates);
    std::vector<std::unique_ptr<vxhost::PictureSource>> sources;
    for (const std::vector<StreamEntry>& stream : c.streams) sources.push_back(std::make_unique<HeldPictures>(stream));
    vxhost::MergedFeed feed(std::move(sources), c.rates, audio.empty() ? nullptr : std::make_unique<HeldAudio>(audio));
    for (size_t i = 0; i <= plan.size(); ++i) {
      SCOPED_TRACE(i);
      const std::optional<vxhost::FeedItem> item = feed.Next();
      if (i == plan.size()) {
        EXPECT_FALSE(item);
        break;
      }
      ASSERT_TRUE(item);
      EXPECT_EQ(item->offset_ms, plan[i].offset_ms);
      EXPECT_EQ(item->slot, plan[i].slot);
      EXPECT_EQ(item->picture, plan[i].picture);
      EXPECT_EQ(item->key, plan[i].key);
      EXPECT_TRUE(std::ranges::equal(item->bytes, plan[i].bytes));
    }
  }
}

// A picture larger than the control ever takes is offered once, not again for seconds; what
// became of the pictures is counted per slot.
TEST(StreamFeeder, APictureTooLargeForTheControlIsOfferedOnce) {
  std::vector<std::vector<StreamEntry>> streams = {Pictures(3, 0xA0), Pictures(2, 0xB0)};
  streams[0][1].bytes.resize(7);
  streams[1][0].bytes.resize(7);
  RecordingSink sink;
  sink.refuse_larger_than = 6;
  vxhost::FeederSettings settings;
  settings.retry_pause_ms = 1;
  settings.largest_picture = 6;
  vxhost::StreamFeeder feeder(vxhost::BuildFeedPlan(streams, {}), &sink, settings);
  feeder.Start();
  WaitFinished(feeder);
  feeder.Stop();
  EXPECT_EQ(sink.Offers(), 5);
  EXPECT_EQ(feeder.Counts().refused, 2u);
  EXPECT_EQ(feeder.Counts().pictures, 3u);

  const std::vector<vxhost::SlotCounts> slots = feeder.PerSlot();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].taken, 2u);
  EXPECT_EQ(slots[0].refused, 1u);
  EXPECT_EQ(slots[0].too_large, 1u);
  EXPECT_EQ(slots[0].keys_offered, 1u);
  EXPECT_EQ(slots[0].keys_taken, 1u);
  EXPECT_EQ(slots[1].taken, 1u);
  EXPECT_EQ(slots[1].refused, 1u);
  EXPECT_EQ(slots[1].keys_offered, 1u);  // its key picture is the one too large
  EXPECT_EQ(slots[1].keys_taken, 0u);
}

// A realtime plan an hour long: Stop() interrupts the wait for the next picture.
TEST(StreamFeeder, StopInterruptsTheWait) {
  const std::vector<std::vector<StreamEntry>> streams = {Pictures(30 * 3600, 0xA0)};
  RecordingSink sink;
  vxhost::FeederSettings settings;
  settings.realtime = true;
  vxhost::StreamFeeder feeder(vxhost::BuildFeedPlan(streams, {}), &sink, settings);
  feeder.Start();
  while (sink.Calls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  feeder.Stop();
  EXPECT_TRUE(feeder.Finished());
  EXPECT_LT(feeder.Counts().pictures, 30u * 3600u);
  // The pictures never reached are told apart from those refused.
  const std::vector<vxhost::SlotCounts> slots = feeder.PerSlot();
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].taken, feeder.Counts().pictures);
  EXPECT_EQ(slots[0].refused, 0u);
}

}  // namespace
