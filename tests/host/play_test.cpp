// `vxhost play` end to end, offscreen: four x264 streams play into four tiles through the
// registry and IDispatch only. Checked against the reference tools: each tile of the
// control's snapshot shows its stream's last picture as ffmpeg decodes it, the snapshot file
// opens in ffprobe, and the backup's AVI files open in ffprobe at 30 pictures a second with
// the fed pictures, in order, as their non-empty video chunks. Mouse input injected into the
// host window comes back as click and double-click events at the host's sink.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/vxhost/feed_plan.h"
#include "host/vxhost/input_files.h"
#include "host/vxhost/play_session.h"
#include "host/vxhost/stream_limits.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/win/messages.h"
#include "platform/win/mouse_input.h"
#include "tests/platform/com/temp_registry.h"
#include "tests/support/program_run.h"
#include "tests/support/reference_tools.h"
#include "tests/videoctrl/probe/reference_tools.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kPictures = 45;  // a key picture at 0 and 30

struct SampleStream {
  std::string source;   // ffmpeg test source
  std::string profile;  // x264 profile
};
const SampleStream kSamples[] = {{"testsrc", "baseline"}, {"smptebars", "high"}, {"testsrc2", "high"}, {"rgbtestsrc", "baseline"}};

// A picture as B, G, R, X bytes per pixel, rows top-down.
using Bgrx = std::vector<uint8_t>;

struct TileRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Runs a shell command line built from the test's own temporary paths.
void RunTool(const std::string& command) {
  int status = 0;
  const std::string log = RunCommand(command, &status);
  ASSERT_EQ(status, 0) << command << "\n" << log;
}

// The tile the control shows at a client point (zel_getpositionofchannel), -1 outside all.
LONG TileAt(IDispatch* control, int x, int y) {
  const com::Variant args[] = {com::Variant(LONG{x}), com::Variant(LONG{y})};
  com::Variant result;
  if (FAILED(com::InvokeByName(control, "zel_getpositionofchannel", args, &result))) return -2;
  return result.lVal;
}

// Tile rectangles found by hit-testing rows and columns through a 2 x 2 layout.
std::vector<TileRect> FindTiles(IDispatch* control, int width, int height, int tiles) {
  std::vector<TileRect> rects(static_cast<size_t>(tiles), TileRect{width, height, 0, 0});
  for (int row : {height / 4, height * 3 / 4})
    for (int x = 0; x < width; ++x)
      if (const LONG t = TileAt(control, x, row); t >= 0 && t < tiles) {
        rects[size_t(t)].left = std::min(rects[size_t(t)].left, x);
        rects[size_t(t)].right = std::max(rects[size_t(t)].right, x + 1);
      }
  for (int column : {width / 4, width * 3 / 4})
    for (int y = 0; y < height; ++y)
      if (const LONG t = TileAt(control, column, y); t >= 0 && t < tiles) {
        rects[size_t(t)].top = std::min(rects[size_t(t)].top, y);
        rects[size_t(t)].bottom = std::max(rects[size_t(t)].bottom, y + 1);
      }
  return rects;
}

// Mean distance per colour sample between a tile of the view and a picture stretched into
// it, compared over a 6 x 6 grid of cell averages inside the tile (so that the stretch's
// sampling and the colour conversion's rounding hardly count, and a picture's border or a
// label on the tile does not dominate).
double TileDistance(const Bgrx& view, int view_width, const TileRect& tile, const Bgrx& picture) {
  constexpr int kCells = 6;
  constexpr int kInset = 8;
  const int x0 = tile.left + kInset, y0 = tile.top + kInset;
  const int w = tile.Width() - 2 * kInset, h = tile.Height() - 2 * kInset;
  std::vector<double> distances;
  for (int cy = 0; cy < kCells; ++cy) {
    for (int cx = 0; cx < kCells; ++cx) {
      double view_sum[3] = {0, 0, 0}, picture_sum[3] = {0, 0, 0};
      int n = 0;
      for (int y = y0 + cy * h / kCells; y < y0 + (cy + 1) * h / kCells; ++y) {
        for (int x = x0 + cx * w / kCells; x < x0 + (cx + 1) * w / kCells; ++x) {
          const int px = (x - tile.left) * kWidth / tile.Width();
          const int py = (y - tile.top) * kHeight / tile.Height();
          for (int c = 0; c < 3; ++c) {
            view_sum[c] += view[(size_t(y) * size_t(view_width) + size_t(x)) * 4 + size_t(c)];
            picture_sum[c] += picture[(size_t(py) * kWidth + size_t(px)) * 4 + size_t(c)];
          }
          ++n;
        }
      }
      double d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(view_sum[c] - picture_sum[c]) / std::max(n, 1);
      distances.push_back(d / 3);
    }
  }
  std::ranges::sort(distances);
  return distances[distances.size() / 2];  // the median cell
}

// The movi list's chunks of the first stream's video ("00db" or "00dc"), in file order.
std::vector<std::vector<uint8_t>> VideoChunks(const fs::path& path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  const auto le32 = [&](size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24) : 0u;
  };
  const auto id = [&](size_t at) { return at + 4 <= b.size() ? std::string(b.begin() + long(at), b.begin() + long(at) + 4) : ""; };
  std::vector<std::vector<uint8_t>> chunks;
  // RIFF AVI: walk the top-level lists to "movi".
  for (size_t at = 12; at + 12 <= b.size(); at += 8 + le32(at + 4) + (le32(at + 4) & 1)) {
    if (id(at) != "LIST" || id(at + 8) != "movi") continue;
    const size_t end = std::min<size_t>(b.size(), at + 8 + le32(at + 4));
    for (size_t c = at + 12; c + 8 <= end;) {
      const uint32_t size = le32(c + 4);
      if (c + 8 + size > end) break;
      if (id(c) == "00db" || id(c) == "00dc") chunks.emplace_back(b.begin() + long(c) + 8, b.begin() + long(c + 8 + size));
      c += 8 + size + (size & 1);
    }
    break;
  }
  return chunks;
}

using testsupport::ProgramRun;

ProgramRun RunVxhost(const std::vector<std::string>& args, const fs::path& out_path) {
  return testsupport::run_program(VXHOST_PATH, args, out_path);
}

class HostPlayTest : public TempRegistry {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir(); }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    TempRegistry::SetUp();
    for (const char* tool : {"ffmpeg", "ffprobe", "x264"}) TESTSUPPORT_REQUIRE_TOOL(tool);
    ASSERT_TRUE(fs::exists(VIDRACK_LIBRARY_PATH)) << "the control library is not built";
  }

  // Makes the sample streams a test needs (once per test program), and ffmpeg's pictures of
  // them: one ffmpeg run for all sources, the encoders side by side, one ffmpeg run to decode.
  static void MakeStreams(std::vector<size_t> wanted) {
    std::erase_if(wanted, [](size_t i) { return fs::exists(StreamPath(i)); });
    if (wanted.empty()) return;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::string sources = "ffmpeg -v error -y", outputs, encoders, decode = "ffmpeg -v error -y", decoded;
    for (size_t n = 0; n < wanted.size(); ++n) {
      const SampleStream& s = kSamples[wanted[n]];
      const std::string base = (dir_->path() / s.source).string();
      // A source of a set length: with several inputs ffmpeg does not always end on -frames:v.
      sources += " -f lavfi -i " + s.source + "=size=" + size + ":rate=30:duration=" +
                 std::to_string(kPictures * 1000 / 30) + "ms";
      outputs += " -map " + std::to_string(n) + " -frames:v " + std::to_string(kPictures) +
                 " -pix_fmt yuv420p -f rawvideo " + base + ".yuv";
      encoders += "x264 --quiet --no-progress --profile " + s.profile +
                  " --bframes 0 --weightp 0 --ref 1 --keyint 30 --fps 30 --input-res " + size + " -o " + base +
                  ".264 " + base + ".yuv & ";
      decode += " -i " + base + ".264";
      decoded += " -map " + std::to_string(n) + " -f rawvideo -pix_fmt bgra " + base + ".bgra";
    }
    RunTool(sources + outputs);
    RunTool("(" + encoders + "wait) 2>&1");
    for (size_t i : wanted) ASSERT_TRUE(fs::exists(StreamPath(i))) << StreamPath(i);
    RunTool(decode + decoded);
  }

  static fs::path StreamPath(size_t i) { return dir_->path() / (kSamples[i].source + ".264"); }
  // ffmpeg's pictures of stream i, converted to B, G, R, X.
  static std::vector<Bgrx> ReferencePictures(size_t i) {
    const std::vector<uint8_t> all = testsupport::read_file(dir_->path() / (kSamples[i].source + ".bgra"));
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<Bgrx> pictures;
    for (size_t at = 0; at + bytes <= all.size(); at += bytes) pictures.emplace_back(all.begin() + long(at), all.begin() + long(at + bytes));
    return pictures;
  }
  static vxhost::PlayOptions FourStreams() {
    MakeStreams({0, 1, 2, 3});
    vxhost::PlayOptions options;
    for (size_t i = 0; i < std::size(kSamples); ++i) options.streams.push_back(StreamPath(i).string());
    return options;
  }
  fs::path Output(const std::string& name) const { return fs::path(root_) / name; }

  static TempDir* dir_;
};
TempDir* HostPlayTest::dir_ = nullptr;

// Takes the control's snapshot and tile rectangles once everything is shown, and notes the
// pictures the backup reported dropped.
class SnapshotTaker : public vxhost::PlayObserver {
 public:
  void OnAllShown(const vxhost::VideoControl& control) override {
    snapshot = control.GetSnapshot();
    if (snapshot.call.Ok()) tiles = FindTiles(control.Dispatch(), snapshot.width, snapshot.height, 4);
  }
  void OnBackupDropped(int channel, int64_t offset_ms, bool audio) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (!audio) dropped.push_back({channel, offset_ms});
  }
  // The pictures of a channel the backup should hold: all fed, less each one reported
  // dropped and those after it up to the next key picture (they refer to it).
  std::vector<size_t> ExpectedPictures(int channel, const std::vector<recorder::StreamEntry>& entries) {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<size_t> kept;
    bool skipping = false;
    for (size_t k = 0; k < entries.size(); ++k) {
      const bool dropped_here = std::ranges::count(dropped, std::pair<int, int64_t>{channel, vxhost::PictureOffsetMs(k)}) > 0;
      if (entries[k].key || dropped_here) skipping = dropped_here;
      if (!skipping) kept.push_back(k);
    }
    return kept;
  }
  vxhost::ControlSnapshot snapshot;
  std::vector<TileRect> tiles;
  std::mutex lock_;
  std::vector<std::pair<int, int64_t>> dropped;  // channel, offset in ms
};

TEST_F(HostPlayTest, FourStreamsShowTheirLastPicturesInFourTilesAndAreBackedUp) {
  vxhost::PlayOptions options = FourStreams();
  options.snapshot_path = Output("view.bmp").string();
  options.backup_folder = Output("backup").string();
  SnapshotTaker taker;
  vxhost::PlayHooks hooks;
  hooks.observer = &taker;
  ASSERT_EQ(vxhost::RunPlay(options, VIDRACK_LIBRARY_PATH, hooks), 0);

  // The snapshot through IDispatch: 32-bit rows, bottom-up, four tiles.
  const vxhost::ControlSnapshot& shot = taker.snapshot;
  ASSERT_TRUE(shot.call.Ok()) << std::hex << shot.call.hr << " " << shot.call.result;
  ASSERT_EQ(shot.bits_per_pixel, 32);
  ASSERT_EQ(shot.pixels.size(), size_t(shot.width) * size_t(shot.height) * 4);
  Bgrx view(shot.pixels.size());
  const size_t row = size_t(shot.width) * 4;
  for (LONG y = 0; y < shot.height; ++y)
    std::copy_n(shot.pixels.begin() + long(size_t(shot.height - 1 - y) * row), row, view.begin() + long(size_t(y) * row));
  ASSERT_EQ(taker.tiles.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kSamples[i].source);
    const TileRect& tile = taker.tiles[i];
    ASSERT_GT(tile.Width(), 40);
    ASSERT_GT(tile.Height(), 40);
    const std::vector<Bgrx> reference = ReferencePictures(i);
    ASSERT_EQ(reference.size(), size_t(kPictures));
    std::vector<double> distance;
    for (const Bgrx& picture : reference) distance.push_back(TileDistance(view, shot.width, tile, picture));
    EXPECT_LT(distance.back(), 6.0) << "the tile does not show the stream's last picture";
    // No other picture of the stream is clearly closer than the last one.
    EXPECT_LE(distance.back(), *std::ranges::min_element(distance) + 0.5);
    // Another stream's last picture is far from this tile.
    const std::vector<Bgrx> other = ReferencePictures((i + 1) % 4);
    EXPECT_GT(TileDistance(view, shot.width, tile, other.back()), distance.back() + 10.0);
  }

  // The snapshot file is a picture ffprobe reads, of the view's size.
  int status = 0;
  const std::string probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of default=nw=1 " +
                                           options.snapshot_path, &status);
  EXPECT_EQ(status, 0) << probe;
  EXPECT_NE(probe.find("codec_name=bmp"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=" + std::to_string(shot.width)), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=" + std::to_string(shot.height)), std::string::npos) << probe;

  // One AVI per stream, 30 pictures a second, whose non-empty video chunks are the fed
  // pictures in order, less those the backup reported dropped.
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kSamples[i].source);
    char name[64];
    std::snprintf(name, sizeof name, "CH%02zu_%s.avi", i + 1, kSamples[i].source.c_str());
    const fs::path avi = Output("backup") / name;
    ASSERT_TRUE(fs::exists(avi)) << avi;
    EXPECT_TRUE(fs::exists(fs::path(avi).replace_extension(".smi")));
    const std::string streams = RunCommand(
        "ffprobe -v error -show_entries stream=codec_type,codec_tag_string,r_frame_rate,width,height -of default=nw=1 " +
            avi.string(), &status);
    EXPECT_EQ(status, 0) << streams;
    EXPECT_NE(streams.find("codec_tag_string=H264"), std::string::npos) << streams;
    EXPECT_NE(streams.find("r_frame_rate=30/1"), std::string::npos) << streams;
    EXPECT_NE(streams.find("width=" + std::to_string(kWidth)), std::string::npos) << streams;

    std::string error;
    const std::optional<vxhost::LoadedStream> fed = vxhost::LoadStream(StreamPath(i).string(), &error);
    ASSERT_TRUE(fed) << error;
    std::vector<std::vector<uint8_t>> written;
    for (std::vector<uint8_t>& chunk : VideoChunks(avi))
      if (!chunk.empty()) written.push_back(std::move(chunk));
    const std::vector<size_t> expected = taker.ExpectedPictures(static_cast<int>(i), fed->entries);
    EXPECT_GE(expected.size(), fed->entries.size() / 2) << "the backup dropped most pictures";
    ASSERT_EQ(written.size(), expected.size());
    for (size_t k = 0; k < written.size(); ++k)
      EXPECT_EQ(written[k], fed->entries[expected[k]].bytes) << "chunk " << k << ", picture " << expected[k];
  }
}

// Records the control's events.
class EventRecorder : public vxhost::PlayObserver {
 public:
  void OnShowing(HWND host_window, HWND, const vxhost::VideoControl&) override {
    // Inside tile 0 of the four-tile layout: a click, then a second press soon after (a double click).
    const POINT at{40, 30};
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}) {
      MouseInput input;
      input.message = message;
      input.point = at;
      input.keys = message == WM_LBUTTONDOWN ? MK_LBUTTON : 0;
      injected_to = InjectMouseInput(host_window, input);
    }
  }
  void OnControlEvent(const vxhost::ControlEvent& event) override {
    std::lock_guard<std::mutex> lock(lock_);
    events.push_back(event);
  }
  HWND injected_to = nullptr;
  std::mutex lock_;
  std::vector<vxhost::ControlEvent> events;
};

TEST_F(HostPlayTest, InjectedClicksReachTheHostsSink) {
  MakeStreams({0});
  vxhost::PlayOptions options;
  options.streams.push_back(StreamPath(0).string());
  EventRecorder recorder;
  vxhost::PlayHooks hooks;
  hooks.observer = &recorder;
  ASSERT_EQ(vxhost::RunPlay(options, VIDRACK_LIBRARY_PATH, hooks), 0);
  EXPECT_NE(recorder.injected_to, nullptr);
  std::lock_guard<std::mutex> lock(recorder.lock_);
  std::vector<DISPID> ids;
  for (const vxhost::ControlEvent& e : recorder.events)
    if (e.id == vxhost::kDispidClick || e.id == vxhost::kDispidDblClick) {
      ids.push_back(e.id);
      EXPECT_EQ(e.args, (std::vector<LONG>{40, 30}));
    }
  // The first press clicks; the second is the double click.
  EXPECT_EQ(ids, (std::vector<DISPID>{vxhost::kDispidClick, vxhost::kDispidDblClick}));
}

TEST_F(HostPlayTest, ProgramPlaysOffscreenAndSaysWhereItsFilesAre) {
  MakeStreams({1});
  const fs::path shot = Output("shot.bmp");
  const ProgramRun run = RunVxhost({"play", "--split", "1", "--snapshot", shot.string(), "--backup",
                                    Output("bk").string(), StreamPath(1).string()},
                                   Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("images per second: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("snapshot: " + shot.string()), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CH01_smptebars.avi"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(shot));
}

TEST_F(HostPlayTest, ProgramRefusesFilesThatAreNoStreams) {
  MakeStreams({0});
  const fs::path text = Output("notes.264");
  std::ofstream(text) << "not a stream";
  const std::string missing = Output("missing.264").string();
  // A pipe without a writer: the play must name it, not wait on it.
  const fs::path fifo = Output("stream.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"play", missing}, missing + ": no such file"},
      {{"play", text.string()}, "holds no H.264 picture"},
      {{"play", "--audio", missing, StreamPath(0).string()}, missing + ": no such file"},
      {{"play", dir_->path().string()}, ": it is a directory"},
      {{"play", "/dev/null"}, "cannot read /dev/null: it is a character device, not a file"},
      {{"play", fifo.string()}, "cannot read " + fifo.string() + ": it is a pipe, not a file"},
      {{"play", "-"}, "cannot read -: vxhost reads its inputs from files, not from standard input"},
      {{"play", "--audio", "/dev/null", StreamPath(0).string()}, "cannot read /dev/null: it is a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const ProgramRun run = RunVxhost(c.args, Output("vxhost.out"));
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    if (c.says.find(": no such file") == std::string::npos) {
      EXPECT_EQ(run.output.find(": no such file"), std::string::npos) << run.output;
    }
  }
}

// The layouts --split offers above 16 tiles play: they need the control's maximum raised.
TEST_F(HostPlayTest, EveryOfferedLargeLayoutPlays) {
  MakeStreams({0});
  for (int tiles : {20, 21, 25, 28, 29, 32, 36, 37, 49, 64}) {
    SCOPED_TRACE(tiles);
    ASSERT_TRUE(vxhost::IsSplitMode(tiles));
    vxhost::PlayOptions options;
    options.streams.push_back(StreamPath(0).string());
    options.split_mode = tiles;
    options.seconds = 0.3;
    EXPECT_EQ(vxhost::RunPlay(options, VIDRACK_LIBRARY_PATH), 0);
  }
}

// Small x264 streams, each within the control's limits or past one of them.
struct LimitCase {
  const char* name;
  int width, height;
  std::string x264;
  std::string reason;  // empty: the control shows it
};
const LimitCase kLimitCases[] = {
    // A sequence parameter set with HRD fields runs far past 32 bytes; the control shows it.
    {"hrd", 176, 144, "--ref 1 --bframes 0 --weightp 0 --nal-hrd vbr --vbv-maxrate 400 --vbv-bufsize 800", ""},
    {"ref3", 176, 144, "--ref 3 --bframes 0 --weightp 0", "3 reference frames; the video control decodes at most 2"},
    {"bslices", 176, 144, "--ref 1 --bframes 2 --b-adapt 0 --b-pyramid none --no-weightb --weightp 0",
     "B slices; the video control decodes only I and P slices"},
    // B pictures allowed but none chosen: the picture parameter set still asks for implicit
    // weighted B prediction, which the decoders refuse.
    {"bweights", 176, 144, "--ref 1 --bframes 2 --b-adapt 0 --b-pyramid none --weightp 0 --frames 1",
     "weighted prediction; the video control decodes none"},
    {"weighted", 176, 144, "--ref 1 --bframes 0 --weightp 1", "weighted prediction; the video control decodes none"},
    {"mbaff", 176, 144, "--ref 1 --bframes 0 --weightp 0 --interlaced",
     "MBAFF (frame/field adaptive) coding; the video control decodes only progressive frames"},
    {"fields", 176, 144, "--ref 1 --bframes 0 --weightp 0 --fake-interlaced",
     "field coding; the video control decodes only progressive frames"},
    {"mono", 176, 144, "--ref 1 --bframes 0 --weightp 0 --profile high --output-csp i400",
     "monochrome (4:0:0) pictures; the video control decodes only 4:2:0 colour"},
    {"large", 2048, 1152, "--ref 1 --bframes 0 --weightp 0 --preset ultrafast",
     "2048x1152 pictures; the video control shows at most 1920x1088"},
};

fs::path LimitStream(const fs::path& dir, const LimitCase& c) {
  const fs::path clip = testsupport::make_test_clip(dir / c.name, c.width, c.height, 8);
  return testsupport::encode_x264(dir / c.name, clip, c.width, c.height, c.name, "--keyint 4 " + c.x264);
}

TEST_F(HostPlayTest, StreamsPastTheControlsLimitsAreNamedWithTheReason) {
  for (const LimitCase& c : kLimitCases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir_->path() / c.name);
    const fs::path stream = LimitStream(dir_->path(), c);
    ASSERT_FALSE(stream.empty());
    std::string error;
    const std::optional<vxhost::LoadedStream> loaded = vxhost::LoadStream(stream.string(), &error);
    ASSERT_TRUE(loaded) << error;
    const std::vector<std::string> reasons = vxhost::ReasonsNotShown(loaded->entries);
    EXPECT_EQ(reasons, c.reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reason});
  }
}

// The stream the control cannot show is named before the play and after it, and the play
// fails; the stream beside it (with a long sequence parameter set) shows and is not named.
TEST_F(HostPlayTest, ProgramNamesTheStreamsThatShowNothingAndFails) {
  std::vector<fs::path> streams;
  for (const LimitCase& c : kLimitCases) {
    if (std::string(c.name) != "hrd" && std::string(c.name) != "ref3") continue;
    fs::create_directories(dir_->path() / c.name);
    streams.push_back(LimitStream(dir_->path(), c));
    ASSERT_FALSE(streams.back().empty());
  }
  const ProgramRun run = RunVxhost({"play", streams[0].string(), streams[1].string()}, Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  const std::string ref3 = streams[1].string();
  EXPECT_NE(run.output.find(ref3 + ": 3 reference frames; the video control decodes at most 2, so its tile stays empty"),
            std::string::npos) << run.output;
  EXPECT_NE(run.output.find("vxhost: " + ref3 + " showed no picture"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(streams[0].string() + " showed no picture"), std::string::npos) << run.output;
}

// A stream that changes its parameter sets midway: its first part plays, the part after the
// change (3 reference frames) is named before the play as not shown, and the play does not
// fail on it.
TEST_F(HostPlayTest, ProgramNamesThePartOfAStreamThatCannotBeShownAndPlaysTheRest) {
  std::string joined;
  for (const LimitCase& c : kLimitCases) {
    if (std::string(c.name) != "hrd" && std::string(c.name) != "ref3") continue;
    fs::create_directories(dir_->path() / c.name);
    const fs::path part = LimitStream(dir_->path(), c);
    ASSERT_FALSE(part.empty());
    const std::vector<uint8_t> bytes = testsupport::read_file(part);
    joined.append(bytes.begin(), bytes.end());
  }
  const fs::path stream = Output("changes-midway.264");
  std::ofstream(stream, std::ios::binary) << joined;
  const ProgramRun run = RunVxhost({"play", stream.string()}, Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find(stream.string() + ": pictures 9 to 16 (8 of 16): 3 reference frames; the video control "
                                              "decodes at most 2, so these pictures are not shown"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("tile stays empty"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("showed no picture"), std::string::npos) << run.output;
}

// 1080p pictures of more than 512 KB, which the control refuses: a stream whose only key
// picture is too large shows nothing and fails the play; one whose later key picture fits
// shows that one. Both are named before the play and the refused pictures counted after it;
// the small stream beside them is not named.
TEST_F(HostPlayTest, ProgramNamesPicturesTooLargeForTheControl) {
  MakeStreams({0});
  // Noise on the first picture only: at a low QP it alone is far above 512 KB.
  const fs::path dir = dir_->path() / "large-pictures";
  fs::create_directories(dir);
  const fs::path clip =
      testsupport::make_test_clip(dir, 1920, 1080, 3, "testsrc", "noise=alls=16:allf=t:enable='not(n)'");
  const std::string options = "--preset ultrafast --qp 10 --ref 1 --bframes 0 --weightp 0";
  const fs::path large_key = testsupport::encode_x264(dir, clip, 1920, 1080, "large-key", options);
  const fs::path later_key = testsupport::encode_x264(dir, clip, 1920, 1080, "later-key", options + " --keyint 2");
  ASSERT_FALSE(large_key.empty());
  ASSERT_FALSE(later_key.empty());
  for (const fs::path& path : {large_key, later_key}) {
    std::string error;
    const std::optional<vxhost::LoadedStream> loaded = vxhost::LoadStream(path.string(), &error);
    ASSERT_TRUE(loaded) << error;
    ASSERT_EQ(loaded->entries.size(), 3u) << path;
    ASSERT_GT(loaded->entries[0].bytes.size(), vxhost::kControlLargestEntry) << path;
    for (size_t k : {1, 2}) ASSERT_LE(loaded->entries[k].bytes.size(), vxhost::kControlLargestEntry) << path;
  }

  const std::string small = StreamPath(0).string();
  const ProgramRun run = RunVxhost({"play", small, large_key.string(), later_key.string()}, Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  for (const fs::path& path : {large_key, later_key}) {
    EXPECT_NE(run.output.find(path.string() + ": 1 of its 3 pictures is larger than the 512 KB the video control "
                                              "takes in one picture"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("vxhost: " + path.string() + ": the video control refused 1 picture larger than 512 KB"),
              std::string::npos)
        << run.output;
  }
  EXPECT_NE(run.output.find(large_key.string() + ": none of its key pictures can be shown"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("vxhost: " + large_key.string() + " showed no picture"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(later_key.string() + " showed no picture"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(later_key.string() + ": none of its key pictures"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(small + ":"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(small + " showed no picture"), std::string::npos) << run.output;
}

// Audio files that are not raw mu-law would play as noise: each is refused with what it is and
// an ffmpeg command that makes raw mu-law of it, its path quoted for the shell where needed. A
// stream given as audio is refused as a stream.
TEST_F(HostPlayTest, ProgramRefusesEncodedAudioAndSaysHowToMakeRawMuLaw) {
  MakeStreams({0});
  const fs::path dir = Output("audio files");
  fs::create_directories(dir);
  struct Case {
    std::string file;
    std::string ffmpeg_output;  // options and format of ffmpeg's output
    std::string kind;
  } const cases[] = {
      {"tone.wav", "-f wav", "a WAV file"},
      {"tone.mp3", "-c:a libmp3lame -f mp3", "an audio file with an ID3 tag (as MP3 files begin)"},
      {"untagged.mp3", "-c:a libmp3lame -id3v2_version 0 -f mp3", "an MP3 file (MPEG audio layer III)"},
      {"tone.mp2", "-c:a mp2 -f mp2", "an MPEG audio file (layer II)"},
      {"tone.aac", "-c:a aac -f adts", "an AAC file (ADTS)"},
      {"tone.m4a", "-c:a aac -f mp4", "an ISO media file (MP4, M4A, MOV)"},
      {"tone.opus", "-c:a libopus -f ogg", "an Ogg file (Vorbis, Opus)"},
      {"tone.flac", "-c:a flac -f flac", "a FLAC file"},
      {"tone.ts", "-c:a mp2 -f mpegts", "an MPEG transport stream (.ts, .m2ts)"},
      {"tone.wma", "-c:a wmav2 -f asf", "an ASF file (WMA, WMV)"},
      {"tone.au", "-c:a pcm_mulaw -f au", "a Sun audio file (.au, .snd) with its header"},
      {"front gate's tone.mp3", "-c:a libmp3lame -id3v2_version 0 -f mp3", "an MP3 file (MPEG audio layer III)"},
  };
  const fs::path made = dir / "made";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path audio = dir / c.file;
    RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -ar 16000 -ac 1 " + c.ffmpeg_output +
            " " + testsupport::quoted(made));
    fs::rename(made, audio);
    const ProgramRun run = RunVxhost({"play", "--audio", audio.string(), StreamPath(0).string()}, Output("vxhost.out"));
    EXPECT_EQ(run.exit_code, 1) << run.output;
    const std::string refusal =
        audio.string() + " is " + c.kind + "; --audio takes raw G.711 mu-law audio (16 kHz, mono";
    EXPECT_NE(run.output.find(refusal), std::string::npos) << run.output;
    // The folder's name has a space, and the last file a quote too.
    std::string quoted = "'";
    for (char ch : audio.string()) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    EXPECT_NE(run.output.find("ffmpeg -i " + quoted + "' -ar 16000 -ac 1 -f mulaw "), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("images per second"), std::string::npos) << run.output;
  }
  // A stream named after --audio by mistake: said to be a stream, with no ffmpeg command.
  const ProgramRun slip =
      RunVxhost({"play", "--audio", StreamPath(0).string(), StreamPath(0).string()}, Output("vxhost.out"));
  EXPECT_EQ(slip.exit_code, 1) << slip.output;
  EXPECT_NE(slip.output.find(StreamPath(0).string() + " is an H.264 video stream; --audio takes raw G.711 mu-law "
                             "audio (16 kHz, mono, no header). Streams to play are named without an option"),
            std::string::npos)
      << slip.output;
  EXPECT_EQ(slip.output.find("ffmpeg"), std::string::npos) << slip.output;
  // Raw mu-law as ffmpeg writes it plays.
  const fs::path ulaw = dir / "tone.ulaw";
  RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -ar 16000 -ac 1 -f mulaw " +
          testsupport::quoted(ulaw));
  const ProgramRun run = RunVxhost({"play", "--audio", ulaw.string(), StreamPath(0).string()}, Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("and 10 audio chunks"), std::string::npos) << run.output;
}

// Streams play at their own rate. A 15 a second stream is stamped 67 ms apart, so its backup
// (30 chunks a second, every other one empty) lasts as long as the stream: 3 s for 45
// pictures (at 30 a second it fills two). Of a 60 a second stream the backup keeps 30 pictures a second (those
// of a second's first half, spread over the whole second; the second half finds no chunk), and the program says so
// before the play and names the cause of what it dropped. --fps sets one rate for every stream.
TEST_F(HostPlayTest, StreamsPlayAndAreBackedUpAtTheirOwnRate) {
  const fs::path dir = dir_->path() / "rates";
  struct Made {
    const char* name;
    int pictures;
    const char* fps;
    int keyint;
  } const made[] = {{"slow", 45, "15", 30}, {"fast", 90, "60", 60}};
  std::vector<fs::path> streams;
  for (const Made& m : made) {
    const fs::path folder = dir / m.name;
    fs::create_directories(folder);
    const fs::path clip = testsupport::make_test_clip(folder, kWidth, kHeight, m.pictures);
    streams.push_back(testsupport::encode_x264(folder, clip, kWidth, kHeight, m.name,
                                               "--ref 1 --bframes 0 --weightp 0 --keyint " + std::to_string(m.keyint),
                                               m.fps));
    ASSERT_FALSE(streams.back().empty());
  }
  const std::string slow = streams[0].string(), fast = streams[1].string();
  const auto probe_seconds = [](const fs::path& avi) {
    int status = 0;
    const std::string said =
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + testsupport::quoted(avi), &status);
    return status == 0 ? std::atof(said.c_str()) : -1.0;
  };
  const auto pictures_in = [](const fs::path& avi) {
    return std::ranges::count_if(VideoChunks(avi), [](const std::vector<uint8_t>& chunk) { return !chunk.empty(); });
  };

  const fs::path backup = Output("own-rates");
  const ProgramRun run = RunVxhost({"play", "--backup", backup.string(), slow, fast}, Output("vxhost.out"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (const std::string& line :
       {slow + " plays at 15 pictures a second (its timing information)\n",
        fast + " plays at 60 pictures a second (its timing information)\n",
        fast + ": its backup holds 30 pictures a second, spread over their second (a picture may show more than 100 "
               "ms after its stamp), and leaves out the rest up to the next key picture\n",
        std::string("fed 135 pictures (0 refused)"),
        std::string("the backup dropped 30 frames: 30 pictures left out as more than its 30 chunks a second hold, "
                    "with those that refer to them\n")})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  EXPECT_EQ(run.output.find(slow + ": its backup holds"), std::string::npos) << run.output;
  EXPECT_NEAR(probe_seconds(backup / "CH01_slow.avi"), 3.0, 0.05);
  EXPECT_EQ(pictures_in(backup / "CH01_slow.avi"), 45);
  EXPECT_EQ(pictures_in(backup / "CH02_fast.avi"), 60);  // pictures 0 to 29 and 60 to 89
  EXPECT_GT(probe_seconds(backup / "CH02_fast.avi"), 1.0);

  const fs::path given = Output("given-rate");
  const ProgramRun at_30 = RunVxhost({"play", "--fps", "30", "--backup", given.string(), slow}, Output("vxhost.out"));
  ASSERT_EQ(at_30.exit_code, 0) << at_30.output;
  EXPECT_NE(at_30.output.find(slow + " plays at 30 pictures a second (--fps)\n"), std::string::npos) << at_30.output;
  EXPECT_NEAR(probe_seconds(given / "CH01_slow.avi"), 2.0, 0.05);  // 1.5 s, in the backup's whole seconds
}

// Outputs the control cannot write fail the play and say why; a backup lists only the files
// this run wrote.
TEST_F(HostPlayTest, UnwritableOutputsFailThePlayWithTheReason) {
  MakeStreams({0});
  const fs::path plain_file = Output("plain.txt");
  std::ofstream(plain_file) << "a file, not a folder";
  const fs::path folder = Output("a-folder");
  fs::create_directories(folder);
  // No folder can be made under a regular file, whoever asks (root too). A folder that
  // exists but takes no files is the case of BackupIntoAReadOnlyFolderListsNoOlderFile.
  const std::string under_file = (plain_file / "backup").string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
    std::string never_says;
  };
  const Case cases[] = {
      {{"--backup", under_file},
       {"vxhost: cannot create the backup folder " + under_file + ": Not a directory"},
       "\nbackup: "},
      {{"--snapshot", folder.string()},
       {"no snapshot was written to " + folder.string() + ": the path is a folder"},
       ""},
      {{"--snapshot", (plain_file / "shot.bmp").string()},
       {"no snapshot was written to " + (plain_file / "shot.bmp").string() + ": " + plain_file.string() +
        " is not a folder"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"play"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(StreamPath(0).string());
    const ProgramRun run = RunVxhost(args, Output("vxhost.out"));
    EXPECT_EQ(run.exit_code, 1) << run.output;
    for (const std::string& text : c.says) EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
    if (!c.never_says.empty()) {
      EXPECT_EQ(run.output.find(c.never_says), std::string::npos) << run.output;
    }
  }
}

// A folder the user may not write into: the files already there are not listed as written.
// Root runs vxhost without the capabilities that would let it write there anyway.
TEST_F(HostPlayTest, BackupIntoAReadOnlyFolderListsNoOlderFile) {
  MakeStreams({0});
  const fs::path folder = Output("read-only");
  fs::create_directories(folder);
  std::ofstream(folder / "CH01_older.avi") << "from an earlier run";
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const ProgramRun run = testsupport::run_program_within_permissions(
      VXHOST_PATH, {"play", "--backup", folder.string(), StreamPath(0).string()}, Output("vxhost.out"));
  fs::permissions(folder, fs::perms::owner_all);
  if (run.exit_code == testsupport::kPermissionsNotBinding) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("could not open its backup files in " + folder.string() + ": Permission denied"),
            std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("CH01_older.avi"), std::string::npos) << run.output;
}

// A play that --seconds ends still says what it fed.
TEST_F(HostPlayTest, PlayEndedBySecondsPrintsWhatWasFed) {
  MakeStreams({0});
  const ProgramRun run = RunVxhost({"play", "--seconds", "0.5", StreamPath(0).string()}, Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("fed "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" refused) and "), std::string::npos) << run.output;
}

// One picture and one audio chunk are counted as such.
TEST_F(HostPlayTest, OnePictureAndOneAudioChunkAreCountedInTheSingular) {
  const fs::path folder = dir_->path() / "one";
  fs::create_directories(folder);
  const fs::path clip = testsupport::make_test_clip(folder, kWidth, kHeight, 1);
  const fs::path stream =
      testsupport::encode_x264(folder, clip, kWidth, kHeight, "one", "--ref 1 --bframes 0 --weightp 0", "30");
  ASSERT_FALSE(stream.empty());
  const fs::path audio = folder / "one.ulaw";
  ASSERT_TRUE(testsupport::write_file(audio, std::vector<uint8_t>(vxhost::kAudioChunkBytes, 0xFF)));
  const ProgramRun run = RunVxhost({"play", "--audio", audio.string(), stream.string()}, Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("fed 1 picture (0 refused) and 1 audio chunk\n"), std::string::npos) << run.output;
}

// Once everything is shown the images-per-second figure is no longer printed, so that what
// follows (clicks, in a window) stays readable while the play goes on. Before, the second in
// which the decoders took the pictures (all of them in a burst) is printed with its figure.
TEST_F(HostPlayTest, FigureStopsOnceEverythingIsShown) {
  MakeStreams({0});
  const ProgramRun run = RunVxhost({"play", "--seconds", "7", StreamPath(0).string()}, Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const size_t fed = run.output.find("fed ");
  ASSERT_NE(fed, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("images per second: "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("images per second: ", fed), std::string::npos) << run.output;
  const std::string line = "images per second: ";
  int largest = 0;
  for (size_t at = run.output.find(line); at < fed; at = run.output.find(line, at + 1))
    largest = std::max(largest, std::atoi(run.output.c_str() + at + line.size()));
  EXPECT_GT(largest, 0) << run.output;
}

}  // namespace
