// Corrupted copies of intra streams (bytes overwritten at seeded random places
// after the parameter sets) decode without a crash or a read outside the
// buffers, and the same decoder then decodes the clean stream exactly. The
// intra streams decoded whole are cases of avcdec_streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/conformance.h"
#include "tests/support/picture_md5.h"
#include "tests/support/reference_tools.h"

namespace {

using namespace testsupport;

TEST(CorruptedIntraStreams, NeverCrashAndLeaveTheDecoderUsable) {
  for (const char* name : {"jvt-avc-v1/NL1_Sony_D", "jvt-avc-v1/CVPCMNL1_SVA_C", "frext-ip/FRExt3_Panasonic_ip"}) {
    const testsupport::Conformance c = testsupport::find_conformance(name);
    if (!std::filesystem::is_directory(testsupport::conformance_dir()))
      GTEST_SKIP() << "conformance streams not present (set AVC_CONFORMANCE_DIR)";
    ASSERT_FALSE(c.stream.empty()) << "conformance stream " << name << " is missing";
    const std::vector<uint8_t> clean = testsupport::read_file(c.stream);
    const std::vector<AccessUnit> units = split_access_units(clean);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
      std::vector<uint8_t> corrupt = clean;
      uint32_t state = seed * 2654435761u;
      auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
      };
      for (int i = 0; i < 40; ++i) corrupt[64 + next() % (corrupt.size() - 64)] = uint8_t(next());
      AvcContext* ctx = create_decoder(units, seed % 2 == 0);
      ASSERT_NE(ctx, nullptr);
      decode_units(ctx, corrupt, split_access_units(corrupt), 8);
      const std::vector<std::string> again = decode_units(ctx, clean, units, 1);
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0], c.md5s[0]);
      avcdec_destroy(ctx);
    }
  }
}

}  // namespace
