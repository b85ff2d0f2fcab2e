// CAVLC streams decoded whole, every picture against the reference MD5s in
// output order, with the plain and with the SIMD kernels: the Baseline/Main
// conformance streams, the CAVLC High-profile streams, and x264-made CAVLC
// streams (slices, many references, larger sizes) against ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "avcdec/conformance_baseline/whole_stream_check.h"

namespace {

using wholestream::EncodeCase;

// The first 29 entries are the jvt-avc-v1 streams that CoversEveryListedBaselineStream counts, and
// the last seven are the frext-ip streams. Each entry is "dir/stream" without extension.
// stream_test_name drops the directory and turns every non-alphanumeric character into '_', so
// "jvt-avc-v1/BA1_FT_C" run with SIMD becomes "BA1_FT_C_simd".
const char* const kBaselineStreams[] = {
    "jvt-avc-v1/BA1_FT_C",      "jvt-avc-v1/BA1_Sony_D",     "jvt-avc-v1/BAMQ1_JVC_C",    "jvt-avc-v1/BAMQ2_JVC_C",
    "jvt-avc-v1/BANM_MW_D",     "jvt-avc-v1/BASQP1_Sony_C",  "jvt-avc-v1/BA_MW_D",        "jvt-avc-v1/CI1_FT_B",
    "jvt-avc-v1/CI_MW_D",       "jvt-avc-v1/CVFC1_Sony_C",   "jvt-avc-v1/CVPCMNL1_SVA_C", "jvt-avc-v1/LS_SVA_D",
    "jvt-avc-v1/MIDR_MW_D",     "jvt-avc-v1/MPS_MW_A",       "jvt-avc-v1/MR1_BT_A",       "jvt-avc-v1/MR1_MW_A",
    "jvt-avc-v1/MR2_MW_A",      "jvt-avc-v1/MR2_TANDBERG_E", "jvt-avc-v1/NL1_Sony_D",     "jvt-avc-v1/NLMQ1_JVC_C",
    "jvt-avc-v1/NLMQ2_JVC_C",   "jvt-avc-v1/NRF_MW_E",       "jvt-avc-v1/SVA_BA1_B",      "jvt-avc-v1/SVA_BA2_D",
    "jvt-avc-v1/SVA_Base_B",    "jvt-avc-v1/SVA_CL1_E",      "jvt-avc-v1/SVA_FM1_E",      "jvt-avc-v1/SVA_NL1_B",
    "jvt-avc-v1/SVA_NL2_E",
    // High profile, CAVLC: 8x8 transform, scaling matrices, field pictures.
    "frext-ip/FRExt1_Panasonic_ip", "frext-ip/Freh1_B_ip", "frext-ip/HPCV_BRCM_A_ip", "frext-ip/HPCVNL_BRCM_A_ip",
    "frext-ip/HPCVFL_BRCM_A_ip", "frext-ip/HPCVFLNL_BRCM_A_ip", "frext-ip/freh6_ip",
};

class CavlcConformance : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(CavlcConformance, EveryPictureMatchesReference) {
  // Skips when streams.tsv is absent. Fails instead when AVC_CONFORMANCE_REQUIRED holds anything
  // other than empty or "0".
  WHOLESTREAM_REQUIRE_CONFORMANCE();
  streammd5::expect_conformance(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// Combine pairs each of the 36 streams with false (plain kernels) and true (SIMD kernels), giving
// 72 tests whose names differ only in the kernel suffix.
INSTANTIATE_TEST_SUITE_P(Streams, CavlcConformance,
                         ::testing::Combine(::testing::ValuesIn(kBaselineStreams), ::testing::Bool()),
                         [](const auto& info) {
                           return wholestream::stream_test_name(std::get<0>(info.param), std::get<1>(info.param));
                         });

// Every Baseline/Main stream listed as in scope is among the streams above.
TEST(CavlcConformanceList, CoversEveryListedBaselineStream) {
  WHOLESTREAM_REQUIRE_CONFORMANCE();
  // Gives only in-scope rows under jvt-avc-v1, without extension, which is the same form as the
  // array entries. That lets std::find compare a std::string with each const char* entry directly.
  const std::vector<std::string> listed = wholestream::listed_streams("jvt-avc-v1", true);
  // Pins the in-scope count. The loop below only proves that the listed rows are a subset of the
  // array, not the reverse.
  EXPECT_EQ(listed.size(), 29u);
  for (const std::string& name : listed) {
    EXPECT_NE(std::find(std::begin(kBaselineStreams), std::end(kBaselineStreams), name), std::end(kBaselineStreams))
        << name << " is listed in scope but not tested";
  }
}

// Options common to every encode: no B-frames, no weighted prediction, and CAVLC. String-literal
// concatenation merges this with each case's own options into one literal.
#define CAVLC "--bframes 0 --weightp 0 --no-cabac "
// Each row gives the name, the clip width and height, the frame count and the extra x264 options.
// The frame count must also equal the number of frames ffmpeg decodes, which is checked before any
// picture is compared.
const EncodeCase kX264Cavlc[] = {
    {"slices4", 352, 288, 8, CAVLC "--slices 4"},
    {"slice_max_size", 352, 288, 6, CAVLC "--slice-max-size 600"},
    {"ref4", 352, 288, 16, CAVLC "--ref 4"},
    {"ref16", 352, 288, 24, CAVLC "--ref 16"},
    {"baseline_ref4", 352, 288, 12, CAVLC "--profile baseline --ref 4"},
    {"d1_704x576", 704, 576, 8, CAVLC "--ref 3"},
    {"hd_1920x1080", 1920, 1080, 3, CAVLC "--ref 2"},
};
#undef CAVLC

class X264Cavlc : public ::testing::TestWithParam<EncodeCase> {};

// Encodes the case into a temporary directory, then compares both kernel sets' decodes with
// ffmpeg's framemd5.
TEST_P(X264Cavlc, EveryPictureMatchesFfmpeg) { wholestream::expect_encoded_stream_matches_ffmpeg(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, X264Cavlc, ::testing::ValuesIn(kX264Cavlc),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
