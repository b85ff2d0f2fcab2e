// The kernel check program: runs the plain-against-SIMD cases (GoogleTest
// arguments apply), or with `--bench [NAME_PART]` times the slots instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/avcdec/kernel_check/bench.h"
#include "tests/avcdec/kernel_check/kernel_random.h"

namespace {

// Prints the seed once the cases start (not while they are only listed).
class SeedBanner : public ::testing::Environment {
 public:
  void SetUp() override {
    const uint32_t seed = kernel_test::test_seed();
    std::printf("kernel check %s\n", kernel_test::seed_note(seed).c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bench") == 0) {
      kernel_check::run_bench(i + 1 < argc ? argv[i + 1] : "");
      return 0;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SeedBanner);
  return RUN_ALL_TESTS();
}
