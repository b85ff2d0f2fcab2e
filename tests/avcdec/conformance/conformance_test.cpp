// Every in-scope conformance stream decoded whole, every picture against the
// reference MD5s in output order, with the plain and with the SIMD kernels;
// the monochrome streams refused; and x264-made CABAC streams against ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "avcdec/conformance_baseline/whole_stream_check.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/result_codes.h"
#include "avcdec/syntax/slice_header.h"

namespace {

using wholestream::EncodeCase;

// High-profile streams (the Baseline/Main ones are tested by avcdec_conformance_baseline).
const char* const kHighStreams[] = {
    "frext-ip/FRExt1_Panasonic_ip", "frext-ip/FRExt3_Panasonic_ip", "frext-ip/FRExt_MMCO4_Sony_B_ip",
    "frext-ip/Freh12_B_ip",         "frext-ip/Freh1_B_ip",          "frext-ip/Freh2_B_ip",
    "frext-ip/Freh7_B_ip",          "frext-ip/HCAFF1_HHI_ip",       "frext-ip/HCAFR1_HHI_ip",
    "frext-ip/HCAFR2_HHI_ip",       "frext-ip/HCAFR3_HHI_ip",       "frext-ip/HCAFR4_HHI_ip",
    "frext-ip/HPCADQ_BRCM_B_ip",    "frext-ip/HPCAFLNL_BRCM_C_ip",  "frext-ip/HPCAFL_BRCM_C_ip",
    "frext-ip/HPCALQ_BRCM_B_ip",    "frext-ip/HPCANL_BRCM_C_ip",    "frext-ip/HPCAQ2LQ_BRCM_B_ip",
    "frext-ip/HPCA_BRCM_C_ip",      "frext-ip/HPCVFLNL_BRCM_A_ip",  "frext-ip/HPCVFL_BRCM_A_ip",
    "frext-ip/HPCVNL_BRCM_A_ip",    "frext-ip/HPCV_BRCM_A_ip",      "frext-ip/freh10_ip",
    "frext-ip/freh11_ip",           "frext-ip/freh3_ip",            "frext-ip/freh4_ip",
    "frext-ip/freh6_ip",            "frext-ip/freh8_ip",            "frext-ip/freh9_ip",
};

// MatchesTheListedScope expects exactly these two as the out-of-scope streams, and
// MonochromeConformance checks that each is refused.
const char* const kMonochromeStreams[] = {"frext-ip/HPCAMOLQ_BRCM_B_ip", "frext-ip/HPCVMOLQ_BRCM_B_ip"};

// The bool is forwarded to expect_conformance with the stream name, doubling each stream into two
// cases.
class HighConformance : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(HighConformance, EveryPictureMatchesReference) {
  WHOLESTREAM_REQUIRE_CONFORMANCE();
  streammd5::expect_conformance(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// 30 streams times two kernel choices give 60 cases, named by stream_test_name.
INSTANTIATE_TEST_SUITE_P(Streams, HighConformance,
                         ::testing::Combine(::testing::ValuesIn(kHighStreams), ::testing::Bool()),
                         [](const auto& info) {
                           return wholestream::stream_test_name(std::get<0>(info.param), std::get<1>(info.param));
                         });

// The tested list and streams.tsv agree: every in-scope High stream is tested,
// and the only ones out of scope are the monochrome two.
TEST(HighConformanceList, MatchesTheListedScope) {
  WHOLESTREAM_REQUIRE_CONFORMANCE();
  std::vector<std::string> tested(std::begin(kHighStreams), std::end(kHighStreams));
  std::vector<std::string> listed = wholestream::listed_streams("frext-ip", true);
  // Both lists are sorted before comparing, so the table's order does not matter, but a duplicate
  // entry still makes them differ.
  std::sort(tested.begin(), tested.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, tested);
  std::vector<std::string> out = wholestream::listed_streams("frext-ip", false);
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, std::vector<std::string>(std::begin(kMonochromeStreams), std::end(kMonochromeStreams)));
}

// Counts sequence parameter sets refused for their format.
void count_format_refusals(void* user, const AvcContext*, uint32_t nal_unit_type, int32_t result) {
  // nal_unit_type 7 is the sequence parameter set; user points to the test's int counter.
  if (nal_unit_type == 7 && result == int32_t(AVCDEC_ERR_SPS_FORMAT)) ++*static_cast<int*>(user);
}

// 4:0:0 streams: the sequence parameter set is refused with the format code
// and no picture comes out; the same context then decodes a 4:2:0 stream exactly.
TEST(MonochromeConformance, RefusedWithFormatCode) {
  WHOLESTREAM_REQUIRE_CONFORMANCE();
  // The 4:2:0 reference is looked up first, so its absence fails the test before any monochrome
  // stream is tried.
  const streammd5::Conformance good = streammd5::find_conformance("frext-ip/HPCV_BRCM_A_ip");
  ASSERT_FALSE(good.stream.empty());
  for (const char* name : kMonochromeStreams) {
    SCOPED_TRACE(name);
    const streammd5::Conformance c = streammd5::find_conformance(name);
    if (!std::filesystem::is_directory(avctest::conformance_dir()))
      GTEST_SKIP() << "conformance streams not present (set AVC_CONFORMANCE_DIR)";
    ASSERT_FALSE(c.stream.empty()) << "conformance stream " << name << " is missing";
    const std::vector<uint8_t> stream = avctest::read_file(c.stream);
    const std::vector<AccessUnit> units = split_access_units(stream);
    ASSERT_FALSE(units.empty());
    AvcContext* ctx = streammd5::create_decoder(units, true);
    ASSERT_NE(ctx, nullptr);
    int refused = 0;
    // Set after creation so every NAL unit passed to avcdec_decode is reported to the counter.
    ctx->observer.user = &refused;
    ctx->observer.on_nal = count_format_refusals;
    for (const AccessUnit& unit : units) {
      AvcPicture pic{};
      avcdec_decode(ctx, stream.data() + unit.offset, uint32_t(unit.size), 0, 0, &pic, 1);
      // pic is zero-initialised each time, so y stays null unless the call outputs a picture.
      EXPECT_EQ(pic.y, nullptr) << "a monochrome picture was output";
    }
    EXPECT_GT(refused, 0) << "no sequence parameter set was refused with 0x20000007";
    // Cleared so the 4:2:0 stream decoded next adds nothing to the refusal count.
    ctx->observer.on_nal = nullptr;
    const std::vector<uint8_t> clean = avctest::read_file(good.stream);
    // Only one picture is decoded from the same context, proving the refused parameter sets left
    // it usable; its MD5 is compared with the first reference.
    const std::vector<std::string> got = streammd5::decode_units(ctx, clean, split_access_units(clean), 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], good.md5s[0]);
    avcdec_destroy(ctx);
  }
}

#define P_ONLY "--bframes 0 --weightp 0 "
const EncodeCase kX264Cabac[] = {
    {"main", 352, 288, 10, P_ONLY "--profile main --ref 3"},
    {"high", 352, 288, 10, P_ONLY "--profile high --no-8x8dct --ref 3"},
    {"high_8x8dct", 352, 288, 10, P_ONLY "--profile high --8x8dct --ref 3"},
    {"cqm_jvt", 352, 288, 8, P_ONLY "--profile high --8x8dct --cqm jvt"},
    {"cqm_file", 352, 288, 8, P_ONLY "--profile high --8x8dct --cqmfile MATRIX"},
    {"ref16", 352, 288, 24, P_ONLY "--profile high --8x8dct --ref 16"},
    {"slices4", 352, 288, 8, P_ONLY "--profile high --8x8dct --slices 4"},
    {"fake_interlaced", 352, 288, 8, P_ONLY "--profile high --8x8dct --fake-interlaced"},
    {"low_qp", 352, 288, 6, P_ONLY "--profile high --8x8dct --qp 4"},
    {"hd_1920x1080", 1920, 1080, 3, P_ONLY "--profile high --8x8dct --ref 2"},
};
#undef P_ONLY

class X264Cabac : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(X264Cabac, EveryPictureMatchesFfmpeg) { wholestream::expect_encoded_stream_matches_ffmpeg(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, X264Cabac, ::testing::ValuesIn(kX264Cabac),
                         [](const auto& info) { return std::string(info.param.name); });

// The cabac_init_idc values of every P slice of `stream`, by decoding it.
std::set<uint32_t> p_slice_cabac_init_idcs(const std::filesystem::path& stream) {
  // An empty set is returned when no decoder can be created, which fails the equality check of
  // CabacInitIdc.
  std::set<uint32_t> idcs;
  const std::vector<uint8_t> bytes = avctest::read_file(stream);
  const std::vector<AccessUnit> units = split_access_units(bytes);
  AvcContext* ctx = streammd5::create_decoder(units, true);
  if (ctx == nullptr) return idcs;
  ctx->observer.user = &idcs;
  ctx->observer.on_slice = [](void* user, const AvcContext*, const AvcSliceHeader* slice) {
    if (slice->slice_type == AVCDEC_SLICE_P) static_cast<std::set<uint32_t>*>(user)->insert(slice->cabac_init_idc);
  };
  // SIZE_MAX lets every access unit of the stream be decoded.
  streammd5::decode_units(ctx, bytes, units, SIZE_MAX);
  avcdec_destroy(ctx);
  return idcs;
}

// cabac_init_idc 1 and 2: the x264 command line always writes 0, ffmpeg's
// libx264 wrapper passes the parameter through.
class CabacInitIdc : public ::testing::TestWithParam<int> {};

TEST_P(CabacInitIdc, EveryPictureMatchesFfmpeg) {
  AVCTEST_REQUIRE_TOOL("ffmpeg");
  avctest::TempDir dir;
  const auto clip = avctest::make_test_clip(dir, 352, 288, 10);
  const auto stream = dir.path() / "cabac_idc.264";
  // bframes=0 and weightp=0 match the P_ONLY options; stderr is merged so a failing run's messages
  // reach the assertion below.
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 352x288 -r 25 -i " +
                          avctest::quoted(clip) + " -c:v libx264 -threads 1 -profile:v high -x264-params cabac-idc=" +
                          std::to_string(GetParam()) + ":bframes=0:weightp=0:ref=3 -f h264 " +
                          avctest::quoted(stream) + " 2>&1";
  const auto result = avctest::run_command(cmd);
  ASSERT_TRUE(result.status == 0 && std::filesystem::exists(stream))
      << "ffmpeg with libx264 failed (is libx264 enabled in ffmpeg?): " << result.output;
  // The set must be exactly the requested value: every P slice uses it, and at least one P slice
  // exists.
  EXPECT_EQ(p_slice_cabac_init_idcs(stream), std::set<uint32_t>{uint32_t(GetParam())});
  // Ten pictures, matching the ten-frame clip made above.
  wholestream::expect_matches_ffmpeg(stream, 10);
}

// Only 1 and 2: the streams of kX264Cabac cover idc 0.
INSTANTIATE_TEST_SUITE_P(Streams, CabacInitIdc, ::testing::Values(1, 2),
                         [](const auto& info) { return "idc" + std::to_string(info.param); });

}  // namespace
