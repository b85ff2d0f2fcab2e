// Corrupted P streams decode without a crash. The P streams decoded whole
// (conformance streams and x264-made ones) are cases of avcdec_streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "access_units.h"
#include "avcdec/avcdec.h"
#include "tests/support/conformance.h"
#include "tests/support/picture_md5.h"
#include "tests/support/reference_tools.h"

namespace {

// Decodes every access unit of `stream` with `ctx` and reads every picture handed out.
void decode_all(AvcContext* ctx, const std::vector<uint8_t>& stream) {
  const std::vector<AccessUnit> units = split_access_units(stream);
  for (size_t i = 0; i < units.size(); ++i) {
    AvcPicture pic{};
    if (avcdec_decode(ctx, stream.data() + units[i].offset, uint32_t(units[i].size), int32_t(i), 0, &pic, 1) ==
        AVCDEC_OK) {
      testsupport::picture_md5(pic);
    }
  }
}

// Corrupted copies of P streams (bytes overwritten at seeded random places
// after the first picture) decode without a crash or a read outside the
// buffers, whatever vectors and reference indices the damage produces.
TEST(CorruptedPStreams, NeverCrash) {
  for (const char* path : {"jvt-avc-v1/MR1_BT_A.h264", "frext-ip/freh6_ip.264", "frext-ip/HCAFR1_HHI_ip.264"}) {
    const auto file = testsupport::conformance_dir() / path;
    if (!std::filesystem::is_directory(testsupport::conformance_dir()))
      GTEST_SKIP() << "conformance streams not present (set AVC_CONFORMANCE_DIR)";
    ASSERT_TRUE(std::filesystem::exists(file)) << "conformance stream " << file << " is missing";
    const std::vector<uint8_t> clean = testsupport::read_file(file);
    const std::vector<AccessUnit> units = split_access_units(clean);
    ASSERT_GT(units.size(), 2u);
    const size_t start = units[1].offset;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(std::string(path) + " seed " + std::to_string(seed));
      std::vector<uint8_t> corrupt = clean;
      uint32_t state = seed * 2654435761u;
      auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
      };
      for (int i = 0; i < 30; ++i) corrupt[start + next() % (corrupt.size() - start)] = uint8_t(next());
      AvcContext* ctx = testsupport::create_decoder(units, seed % 2 == 0);
      ASSERT_NE(ctx, nullptr);
      decode_all(ctx, corrupt);
      avcdec_destroy(ctx);
    }
  }
}

}  // namespace
