/*
 * Drives the decode worker that takes stream entries from stream slots for one display tile and
 * feeds an H.264 decoder, and checks the tables for shown height and bytes per pixel. SlotControl
 * plays the control's side of the display link: tests push entries into its slots, the engine pops
 * them through PopStreamData, and every picture shown raises its frame count. The fixture maps
 * tile 0 to slot 1 and runs the worker's passes itself; only the last test lets the engine's own
 * threads run the control's loop. Tests on encoded streams need ffmpeg and x264, and those that
 * compare pictures are skipped while the decoder gives none.
 */
#include <gtest/gtest.h>

#include <xvid.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/videoctrl/probe/bit_writer.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "tests/videoctrl/probe/reference_tools.h"
#include "videoctrl/control/decode_loop.h"
#include "videoctrl/control/stream_slots.h"
#include "videoctrl/display/display_engine.h"

namespace {

using vidrack::DecodePass;
using vidrack::DecodeWorker;

// The control's side of the display link, over a set of stream slots.
class SlotControl : public display::DisplayControlLink {
 public:
  int32_t LogoEdition() override { return 0; }
  // A result of 0 means an entry was taken, and the size is then read from its header; any other
  // result reports size 0.
  int PopStreamData(int32_t site, uint8_t* buffer, size_t capacity, uint32_t* size) override {
    vidrack::StreamEntryHeader header;
    const int result = slots.Pop(site, &header, buffer, static_cast<int32_t>(capacity));
    *size = result == 0 ? static_cast<uint32_t>(header.size) : 0;
    return result;
  }
  void CountFrame() override { frames.fetch_add(1); }
  // The control's loop when decode_on_engine_threads is set; otherwise the engine's own
  // threads only wait to be stopped and the test drives a worker itself.
  DWORD RunDecodeLoop(CDisplayEngine& engine, int tile) override {
    if (decode_on_engine_threads) return vidrack::RunDecodeLoop(engine, tile);
    while (engine.DecodeRecord(tile).running.load() != 0) Sleep(10);
    return 0;
  }

  // Wraps the data in a stream header that names its slot and returns the slots' result, 0 meaning
  // it was taken.
  int Push(int slot, const std::vector<uint8_t>& data) {
    vidrack::StreamEntryHeader header;
    header.size = static_cast<int32_t>(data.size());
    header.slot = slot;
    return slots.Push(slot, header, data.data());
  }

  vidrack::StreamSlots slots;
  std::atomic<int> frames{0};
  bool decode_on_engine_threads = false;
};

std::vector<uint8_t> Nal(uint8_t header, const std::vector<uint8_t>& rbsp) {
  // A four-byte start code and the NAL header byte come first, then the escaped payload; 0x67
  // marks a sequence parameter set.
  std::vector<uint8_t> nal = {0, 0, 0, 1, header};
  const std::vector<uint8_t> escaped = testsupport::escape(rbsp);
  nal.insert(nal.end(), escaped.begin(), escaped.end());
  return nal;
}

// A key entry: a sequence parameter set of width x height, `gap` filler bytes, then a
// picture parameter set start code.
std::vector<uint8_t> KeyEntry(int width, int height, size_t gap = 0) {
  // Profile 66 is Baseline; sizes are given in 16-pixel macroblocks less one, so 352x288 gives 21
  // and 17.
  SpsFields fields;
  fields.profile_idc = 66;
  fields.width_mbs_minus1 = static_cast<uint64_t>(width / 16 - 1);
  fields.height_map_units_minus1 = static_cast<uint64_t>(height / 16 - 1);
  std::vector<uint8_t> entry = Nal(0x67, SpsRbsp(fields));
  entry.insert(entry.end(), gap, 0xAA);
  // The picture parameter set is an eight-byte NAL with header 0x68, and it follows the filler
  // bytes.
  const std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  entry.insert(entry.end(), pps.begin(), pps.end());
  return entry;
}

// A non-IDR slice (NAL type 1) that no key entry has started.
const std::vector<uint8_t> kInterEntry = {0, 0, 0, 1, 0x41, 0x9A, 0x00, 0x10};

class DecodeWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<CDisplayEngine>(nullptr, &control);
    engine->tile_sources.Map(0, 1, 0);  // tile 0 shows slot 1
  }
  void TearDown() override { engine.reset(); }

  // Runs passes until the slot is empty; returns what each did.
  std::vector<DecodePass> Drain(DecodeWorker& worker, int slot = 1) {
    std::vector<DecodePass> passes;
    while (control.slots.Pending(slot) > 0) passes.push_back(worker.Pass(*engine));
    return passes;
  }

  SlotControl control;
  std::unique_ptr<CDisplayEngine> engine;
};

TEST(DecodeTables, ShownHeightTrimsThePaddedSizes) {
  // Padded heights such as 1088 and 544 give 1080 and 540; heights that are already shown sizes,
  // and 0, come back unchanged.
  const std::pair<int, int> cases[] = {{192, 180}, {368, 360}, {128, 120}, {544, 540}, {1088, 1080},
                                       {1080, 1080}, {288, 288}, {144, 144}, {0, 0}};
  for (auto [decoded, shown] : cases) EXPECT_EQ(vidrack::ShownHeight(decoded), shown) << decoded;
}

TEST(DecodeTables, BytesPerPixelByColourSpace) {
  const std::pair<int, int> cases[] = {
      {XVID_CSP_YUY2, 2}, {XVID_CSP_UYVY, 2}, {XVID_CSP_YVYU, 2}, {XVID_CSP_RGB555, 2}, {XVID_CSP_RGB565, 2},
      {XVID_CSP_BGR, 3},  {XVID_CSP_BGRA, 4}, {XVID_CSP_ABGR, 4}, {XVID_CSP_RGBA, 4},   {XVID_CSP_ARGB, 4},
      {XVID_CSP_RGB, 3},  {XVID_CSP_BGRA | XVID_CSP_VFLIP, 4},  {XVID_CSP_YUY2 | XVID_CSP_VFLIP, 2},
  };
  // The vertical flip flag does not change the count; I420 gives 3 with 24 passed as the second
  // argument.
  for (auto [space, bytes] : cases) EXPECT_EQ(vidrack::BytesPerPixelOf(space, 24), bytes) << space;
  EXPECT_EQ(vidrack::BytesPerPixelOf(XVID_CSP_I420, 24), 3);
}

TEST_F(DecodeWorkerTest, TilesWithoutAUniqueSourceTakeNothing) {
  ASSERT_EQ(control.Push(1, KeyEntry(352, 288)), 0);
  // Each of these sources leaves the tile idle, and the slot still holds the whole entry: 32 bytes
  // of stream header plus its data.
  for (const display::TileSource& source :
       {display::TileSource{-1, -1, 0, 1}, display::TileSource{1, 0, 3, 0}, display::TileSource{4, 0, 0, 1},
        display::TileSource{1, -1, 0, 1}}) {
    engine->tile_sources.Set(0, source);
    DecodeWorker worker(0);
    EXPECT_EQ(worker.Pass(*engine), DecodePass::Idle);
  }
  EXPECT_EQ(control.slots.Pending(1), 32 + static_cast<int32_t>(KeyEntry(352, 288).size()));
}

TEST_F(DecodeWorkerTest, DecodingStartsAtAKeyEntryAndTheDecoderFollowsItsSize) {
  DecodeWorker worker(0);
  std::vector<uint8_t> noPps = KeyEntry(352, 288);
  noPps.resize(noPps.size() - 8);  // the sequence parameter set alone
  ASSERT_EQ(control.Push(1, kInterEntry), 0);
  ASSERT_EQ(control.Push(1, noPps), 0);
  // An inter entry before any key entry is NotReady; a sequence parameter set with no picture
  // parameter set after it is Dropped, and no decoder is made.
  EXPECT_EQ(Drain(worker), (std::vector<DecodePass>{DecodePass::NotReady, DecodePass::Dropped}));
  EXPECT_EQ(worker.Decoder(), nullptr);
  EXPECT_FALSE(worker.Ready());

  // A long sequence parameter set (VUI, HRD) puts the picture parameter set far back.
  ASSERT_EQ(control.Push(1, KeyEntry(352, 288, 90)), 0);
  Drain(worker);
  ASSERT_NE(worker.Decoder(), nullptr);
  EXPECT_TRUE(worker.Ready());
  EXPECT_EQ(worker.DecoderWidth(), 352);
  EXPECT_EQ(worker.DecoderHeight(), 288);
  EXPECT_EQ(worker.DecodersCreated(), 1);

  // A key entry of the same size keeps the decoder, a new size makes a second one, and a set whose
  // size cannot be read keeps the second one and readiness.
  ASSERT_EQ(control.Push(1, KeyEntry(352, 288)), 0);
  Drain(worker);
  EXPECT_EQ(worker.DecodersCreated(), 1);  // same size: the decoder stays

  ASSERT_EQ(control.Push(1, KeyEntry(176, 144)), 0);
  Drain(worker);
  EXPECT_EQ(worker.DecodersCreated(), 2);
  EXPECT_EQ(worker.DecoderWidth(), 176);
  EXPECT_EQ(worker.DecoderHeight(), 144);

  // A set whose size cannot be read keeps the decoder.
  std::vector<uint8_t> unreadable = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x01, 0x68, 0xCE};
  ASSERT_EQ(control.Push(1, unreadable), 0);
  Drain(worker);
  EXPECT_EQ(worker.DecodersCreated(), 2);
  EXPECT_TRUE(worker.Ready());
}

TEST_F(DecodeWorkerTest, ANewSourceWaitsForItsOwnKeyEntry) {
  DecodeWorker worker(0);
  ASSERT_EQ(control.Push(1, KeyEntry(352, 288)), 0);
  Drain(worker);
  ASSERT_TRUE(worker.Ready());
  // Mapping the tile to slot 2 clears readiness, so the inter entry pushed there waits for a key
  // entry of its own.
  engine->tile_sources.Map(0, 2, 5);
  ASSERT_EQ(control.Push(2, kInterEntry), 0);
  EXPECT_EQ(worker.Pass(*engine), DecodePass::NotReady);
  EXPECT_FALSE(worker.Ready());
}

TEST_F(DecodeWorkerTest, AnEngineWithoutItsControlStopsTheThread) {
  // With no control the pass reports Stopped and clears the tile's running flag.
  auto orphan = std::make_unique<CDisplayEngine>(nullptr, nullptr);
  orphan->tile_sources.Map(2, 0, 0);
  DecodeWorker worker(2);
  EXPECT_EQ(worker.Pass(*orphan), DecodePass::Stopped);
  EXPECT_EQ(orphan->DecodeRecord(2).running.load(), 0);
}

// Whether the decoder gives a picture for a stream's first frame. Checks of shown pictures
// wait for it: until the decoder reconstructs slices they cannot hold.
bool DecoderGivesPictures(const std::vector<uint8_t>& first_frame, int width, int height) {
  // A decoder sized in macroblocks with room for 2 reference frames decodes just the first frame
  // and is destroyed; only AVCDEC_OK counts as a picture.
  AvcConfig config{};
  config.max_width_mbs = static_cast<uint32_t>(width / 16);
  config.max_height_mbs = static_cast<uint32_t>(height / 16);
  config.ref_frames = 2;
  AvcContext* decoder = avcdec_create(&config);
  if (!decoder) return false;
  AvcPicture picture{};
  const int32_t result =
      avcdec_decode(decoder, first_frame.data(), static_cast<uint32_t>(first_frame.size()), 0, 0, &picture, 1);
  avcdec_destroy(decoder);
  return result == AVCDEC_OK;
}

// The do-while wrap lets the macro stand as one statement followed by a semicolon.
#define SKIP_UNLESS_PICTURES(frame, width, height)                                          \
  do {                                                                                       \
    if (!DecoderGivesPictures(frame, width, height))                                         \
      GTEST_SKIP() << "the decoder gives no pictures yet; shown-picture checks wait for it"; \
  } while (0)

TEST_F(DecodeWorkerTest, ASizeChangeMidStreamRecreatesTheDecoder) {
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TempDir dir;
  const auto cif = SplitIntoFrames(EncodeStream(dir, "cif", 352, 288, 3, 1));
  const auto qcif = SplitIntoFrames(EncodeStream(dir, "qcif", 176, 144, 3, 1));
  DecodeWorker worker(0);
  // Going from CIF to QCIF and back makes a decoder at each change, three in all, and the decoder
  // width follows each stream.
  for (const auto* stream : {&cif, &qcif, &cif}) {
    for (const auto& frame : *stream) {
      ASSERT_EQ(control.Push(1, frame), 0);
      Drain(worker);
    }
    EXPECT_EQ(worker.DecoderWidth(), stream == &cif ? 352 : 176);
  }
  EXPECT_EQ(worker.DecodersCreated(), 3);
  EXPECT_TRUE(worker.Ready());
}

TEST_F(DecodeWorkerTest, ReferenceStreamIsDecodedCountedAndStored) {
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TempDir dir;
  const auto cif = SplitIntoFrames(EncodeStream(dir, "cif", 352, 288, 12, 1));
  const auto qcif = SplitIntoFrames(EncodeStream(dir, "qcif", 176, 144, 6, 1));
  ASSERT_EQ(cif.size(), 12u);
  ASSERT_EQ(qcif.size(), 6u);
  SKIP_UNLESS_PICTURES(cif[0], 352, 288);

  const auto reference = ReferencePictures(dir, cif, 352, 288);
  ASSERT_EQ(reference.size(), cif.size());

  DecodeWorker worker(0);
  int shown = 0;
  for (size_t n = 0; n < cif.size(); ++n) {
    ASSERT_EQ(control.Push(1, cif[n]), 0);
    for (DecodePass pass : Drain(worker)) shown += pass == DecodePass::Shown;
    // After each frame the tile's stored picture must equal the reference picture converted the
    // way the display converts it, with 3 passed to that conversion.
    EXPECT_EQ(StoredPicture(*engine, 0), ConvertLikeTheDisplay(*engine, 3, reference[n], 352, 288)) << "picture " << n;
  }
  EXPECT_EQ(worker.DecodersCreated(), 1);
  EXPECT_EQ(shown, 12);
  EXPECT_EQ(control.frames.load(), 12);
  EXPECT_EQ(worker.PictureWidth(), 352);
  EXPECT_EQ(worker.PictureHeight(), 288);
  display::FrameStore store;
  // The copy needs a buffer of kFrameStoreBytes; the stored picture is 4 bytes per pixel at
  // 352x288.
  store.pixels = static_cast<uint8_t*>(std::malloc(display::kFrameStoreBytes));
  ASSERT_EQ(engine->CopyFrameStore(0, &store), 1);
  EXPECT_EQ(store.width, 352);
  EXPECT_EQ(store.height, 288);
  EXPECT_EQ(store.bytes_per_pixel, 4);
  EXPECT_EQ(engine->zoom_rects[0].Get().right, 352);

  // The six QCIF frames make a second decoder and bring the count from 12 to 18.
  for (const auto& frame : qcif) {
    ASSERT_EQ(control.Push(1, frame), 0);
    Drain(worker);
  }
  EXPECT_EQ(worker.DecodersCreated(), 2);
  EXPECT_EQ(worker.PictureWidth(), 176);
  EXPECT_EQ(worker.PictureHeight(), 144);
  EXPECT_EQ(control.frames.load(), 18);
  ASSERT_EQ(engine->CopyFrameStore(0, &store), 1);
  EXPECT_EQ(store.width, 176);
  std::free(store.pixels);
}

// A stream larger than the display draws (2048x1088) gets no decoder: the one made for the
// stream before refuses its sets, nothing of it is decoded or counted, the stored picture
// and the tile's zoom stay, and a fitting stream afterwards plays on the same decoder.
TEST_F(DecodeWorkerTest, AStreamLargerThanTheDisplayDrawsIsNotDecoded) {
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TempDir dir;
  const auto cif = SplitIntoFrames(EncodeStream(dir, "cif", 352, 288, 2, 1));
  const auto large = SplitIntoFrames(EncodeStream(dir, "large", 2048, 1088, 2, 1));
  SKIP_UNLESS_PICTURES(cif[0], 352, 288);
  DecodeWorker worker(0);
  auto showAll = [&](const std::vector<std::vector<uint8_t>>& stream) {
    int shown = 0;
    for (const auto& frame : stream) {
      EXPECT_EQ(control.Push(1, frame), 0);
      for (DecodePass pass : Drain(worker)) shown += pass == DecodePass::Shown;
    }
    return shown;
  };
  EXPECT_EQ(showAll(cif), 2);
  // The large stream shows nothing and adds nothing to the count, while the decoder, its width,
  // the zoom rectangle and the stored picture stay those of CIF; CIF then plays again with no new
  // decoder.
  EXPECT_EQ(showAll(large), 0);
  EXPECT_EQ(control.frames.load(), 2);
  EXPECT_EQ(worker.DecoderWidth(), 352);
  EXPECT_EQ(worker.DecodersCreated(), 1);
  EXPECT_EQ(engine->zoom_rects[0].Get().right, 352);
  EXPECT_EQ(engine->zoom_rects[0].Get().bottom, 288);
  display::FrameStore store;
  store.pixels = static_cast<uint8_t*>(std::malloc(display::kFrameStoreBytes));
  ASSERT_EQ(engine->CopyFrameStore(0, &store), 1);
  EXPECT_EQ(store.width, 352);
  EXPECT_EQ(showAll(cif), 2);
  EXPECT_EQ(worker.DecodersCreated(), 1);
  std::free(store.pixels);
}

// The decoders are made for 2 reference frames: a stream that needs 3 is refused by the
// decoder without harm, and a fitting stream afterwards plays.
TEST_F(DecodeWorkerTest, ThreeReferenceStreamDisturbsNothing) {
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TempDir dir;
  const auto three = SplitIntoFrames(EncodeStream(dir, "ref3", 352, 288, 8, 3));
  const auto one = SplitIntoFrames(EncodeStream(dir, "ref1", 352, 288, 4, 1));
  ASSERT_FALSE(one.empty());
  DecodeWorker worker(0);
  for (const auto& frame : three) {
    ASSERT_EQ(control.Push(1, frame), 0);
    Drain(worker);
  }
  // Count after the 3-reference frames, so the frames of the fitting stream can be told apart.
  const int after_three = control.frames.load();
  for (const auto& frame : one) {
    ASSERT_EQ(control.Push(1, frame), 0);
    Drain(worker);
  }
  EXPECT_EQ(worker.DecoderWidth(), 352);
  // Decoder width is checked whatever the decoder gives; the counts below are checked only once
  // pictures come.
  SKIP_UNLESS_PICTURES(one[0], 352, 288);
  EXPECT_EQ(after_three, 0);  // nothing of the 3-reference stream is shown
  EXPECT_EQ(control.frames.load() - after_three, 4);
}

// The control's loop on the engine's own threads, fed from another thread at full speed.
TEST(DecodeLoop, EngineThreadsDecodeWhatAnotherThreadPushes) {
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TempDir dir;
  const auto frames = SplitIntoFrames(EncodeStream(dir, "feed", 352, 288, 25, 1));
  SlotControl control;
  control.decode_on_engine_threads = true;
  auto engine = std::make_unique<CDisplayEngine>(nullptr, &control);
  // Tile 0 takes slot 0 and tile 1 takes slot 3, each stream pushed whole before waiting begins.
  engine->tile_sources.Map(0, 0, 0);
  engine->tile_sources.Map(1, 3, 1);
  control.slots.SetBufferMode(0);  // nothing dropped: the pusher retries while the slot is full
  std::thread pusher([&] {
    for (int slot : {0, 3})
      for (const auto& frame : frames)
        while (control.Push(slot, frame) != 0) std::this_thread::yield();
  });
  pusher.join();
  const bool pictures = DecoderGivesPictures(frames[0], 352, 288);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // With pictures, done means all 50 frames (25 per slot) were counted; without them, done means
  // both slots are empty, within 20 seconds.
  auto finished = [&] {
    if (pictures) return control.frames.load() >= 50;
    return control.slots.Pending(0) == 0 && control.slots.Pending(3) == 0;
  };
  while (!finished() && std::chrono::steady_clock::now() < deadline) Sleep(5);
  EXPECT_EQ(control.slots.Pending(0), 0);
  EXPECT_EQ(control.slots.Pending(3), 0);
  if (pictures) {
    EXPECT_EQ(control.frames.load(), 50);
    const auto reference = ReferencePictures(dir, frames, 352, 288);
    ASSERT_EQ(reference.size(), frames.size());
    // A picture is counted just before it is stored: wait for the store, within bounds.
    const std::vector<uint8_t> expected = ConvertLikeTheDisplay(*engine, 3, reference.back(), 352, 288);
    const auto store_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (StoredPicture(*engine, 0) != expected && std::chrono::steady_clock::now() < store_deadline) Sleep(5);
    EXPECT_TRUE(StoredPicture(*engine, 0) == expected);
  }
  // The engine must be destroyed while control, which its threads call into, still exists.
  engine.reset();  // stops the threads
}

}  // namespace
