// A stream whose parameter sets change midway to a kind the control cannot show (more
// reference frames than its decoders keep, monochrome pictures, pictures larger than the
// display draws): the part after the change is not decoded against the sets before it, the
// control's snapshot keeps showing the last picture of the part before, as the reference
// decoder gives it, and a part the control can show plays again afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/reference_tools.h"
#include "tests/support/tool_cache.h"
#include "tests/videoctrl/decode/encoded_frames.h"
#include "tests/videoctrl/snapshot/snapshot_host.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShownPictures = 8;
// The control's conversion and ffmpeg's differ by a few levels per sample (over 40 dB); a
// picture of another part, or one decoded against the wrong sets, is far below.
constexpr double kSamePictureDb = 38.0;

struct RefusedPart {
  const char* name;
  int width, height, pictures;
  const char* x264;  // options beside --bframes 0 --weightp 0
};

void PrintTo(const RefusedPart& part, std::ostream* os) { *os << part.name; }

const RefusedPart kRefusedParts[] = {
    {"ThreeReferenceFrames", 352, 288, 8, "--ref 3"},
    {"Monochrome", 352, 288, 8, "--ref 1 --output-csp i400"},
    {"LargerThanTheDisplayDraws", 2560, 1440, 3, "--ref 1 --preset ultrafast"},
};

// A picture as B, G, R, X bytes per pixel, rows top-down.
using Bgrx = std::vector<uint8_t>;

// PSNR in dB over the B, G and R samples of two pictures of the same size.
double Psnr(const Bgrx& a, const Bgrx& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double squared = 0;
  size_t samples = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a[i]) - b[i];
    squared += d * d;
    ++samples;
  }
  if (squared == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squared);
}

class RefusedPartOfAStream : public SnapshotHost, public ::testing::WithParamInterface<RefusedPart> {
 protected:
  // An x264 stream of a test source in a folder of its own, cut into entries.
  std::vector<std::vector<uint8_t>> Encode(const std::string& name, int width, int height, int pictures,
                                           const std::string& source, const std::string& options) {
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    const fs::path clip = testsupport::make_test_clip(folder, width, height, pictures, source);
    const fs::path stream =
        testsupport::encode_x264(folder, clip, width, height, name, "--bframes 0 --weightp 0 " + options);
    EXPECT_FALSE(stream.empty()) << name;
    return stream.empty() ? std::vector<std::vector<uint8_t>>{} : SplitIntoFrames(testsupport::read_file(stream));
  }

  // ffmpeg's pictures of a stream of kWidth x kHeight, as B, G, R, X.
  std::vector<Bgrx> ReferencePictures(const fs::path& stream) {
    const fs::path raw = dir.path() / "reference.bgra";
    const testsupport::CommandResult run =
        testsupport::run_cached_command("ffmpeg -nostdin -loglevel error -y -i " + testsupport::quoted(stream) +
                                            " -f rawvideo -pix_fmt bgra " + testsupport::quoted(raw),
                                        {stream}, {raw});
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<uint8_t> all = testsupport::read_file(raw);
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<Bgrx> pictures;
    for (size_t at = 0; at + bytes <= all.size(); at += bytes)
      pictures.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + bytes));
    return pictures;
  }

  // Feeds entries into slot 0 (waiting while it is full) and waits until tile 0's decode
  // thread has taken them all.
  void Feed(const std::vector<std::vector<uint8_t>>& entries) {
    for (const std::vector<uint8_t>& entry : entries) {
      LONG result = -1;
      ASSERT_TRUE(PumpUntil([&] {
        EXPECT_EQ(control().vx_setstreamdata(0, 0, 0, 0, 0, static_cast<LONG>(entry.size()), entry.data(), &result),
                  S_OK);
        return result == 0;
      })) << "the slot took no entry";
    }
    ASSERT_TRUE(PumpUntil([&] { return control().Slots().Pending(0) == 0; }));
  }

  // The control's snapshot of the single view, rows top-down.
  Bgrx TakeSnapshot() {
    Repaint();
    const size_t row = static_cast<size_t>(kWidth) * 4;
    std::vector<uint8_t> bottom_up(row * kHeight);
    LONG width = 0, height = 0, bpp = 0, result = -1;
    EXPECT_EQ(control().GetSnapshotInto(0, bottom_up.data(), bottom_up.size(), &width, &height, &bpp, 0, 0, 0, &result),
              S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(bpp, 32);
    Bgrx picture(bottom_up.size());
    for (int y = 0; y < kHeight; ++y)
      std::copy_n(bottom_up.begin() + static_cast<long>(row * (kHeight - 1 - y)), row,
                  picture.begin() + static_cast<long>(row * y));
    return picture;
  }
};

TEST_P(RefusedPartOfAStream, TheTileKeepsTheLastGoodPictureUntilAShownPartComes) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  const RefusedPart& part = GetParam();
  const auto shown = Encode("shown", kWidth, kHeight, kShownPictures, "testsrc", "--ref 1");
  const auto refused = Encode("refused", part.width, part.height, part.pictures, "testsrc2", part.x264);
  ASSERT_EQ(shown.size(), static_cast<size_t>(kShownPictures));
  ASSERT_EQ(refused.size(), static_cast<size_t>(part.pictures));
  const std::vector<Bgrx> reference = ReferencePictures(dir.path() / "shown" / "shown.264");
  ASSERT_EQ(reference.size(), shown.size());

  Activate();
  LONG result = -1;
  ASSERT_EQ(control().vx_setstreamdatabuffermode(0, &result), S_OK);  // full: refuse, drop nothing
  engine().tile_sources.Map(0, 0, 0);
  ASSERT_EQ(engine().SetSplitMode(0, 1), 1);

  ASSERT_NO_FATAL_FAILURE(Feed(shown));
  ASSERT_NO_FATAL_FAILURE(Feed(refused));
  const Bgrx kept = TakeSnapshot();
  EXPECT_GE(Psnr(kept, reference.back()), kSamePictureDb) << "the tile does not show the last good picture";

  // The shown part again: its first picture replaces the kept one.
  const std::vector<uint8_t> before = StoredPicture(engine(), 0);
  ASSERT_NO_FATAL_FAILURE(Feed({shown.front()}));
  ASSERT_TRUE(PumpUntil([&] { return StoredPicture(engine(), 0) != before; })) << "the shown part does not play again";
  EXPECT_GE(Psnr(TakeSnapshot(), reference.front()), kSamePictureDb);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedPartOfAStream, ::testing::ValuesIn(kRefusedParts),
                         [](const ::testing::TestParamInfo<RefusedPart>& info) { return info.param.name; });

}  // namespace
