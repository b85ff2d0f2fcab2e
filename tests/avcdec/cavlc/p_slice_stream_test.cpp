// The macroblock layer of P slices (skip runs or skip flags, the inter
// prediction syntax, coded_block_pattern, transform_size_8x8_flag and
// mb_qp_delta of inter macroblocks) on whole streams with both entropy coders:
// every picture against the reference MD5s, plain and SIMD kernels.
#include <gtest/gtest.h>

#include <string>

#include "avcdec/intra_stream/stream_md5.h"

namespace {

using namespace streammd5;

class PSliceStreams : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(PSliceStreams, MatchReferenceMd5s) { expect_conformance(std::get<0>(GetParam()), std::get<1>(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Streams, PSliceStreams,
    ::testing::Combine(::testing::Values(
                           // CAVLC: skip runs, every partition shape, several references, slices.
                           "jvt-avc-v1/BA_MW_D", "jvt-avc-v1/SVA_BA2_D", "jvt-avc-v1/MIDR_MW_D",
                           "jvt-avc-v1/SVA_Base_B", "frext-ip/HPCV_BRCM_A_ip",
                           // CABAC: skip flags, 8x8 transform in inter macroblocks, scaling matrices.
                           "frext-ip/HPCA_BRCM_C_ip", "frext-ip/FRExt3_Panasonic_ip", "frext-ip/HCAFR1_HHI_ip"),
                       ::testing::Bool()),
    [](const auto& info) {
      std::string name = std::get<0>(info.param);
      name = name.substr(name.find('/') + 1);
      return name + (std::get<1>(info.param) ? "_simd" : "_plain");
    });

}  // namespace
