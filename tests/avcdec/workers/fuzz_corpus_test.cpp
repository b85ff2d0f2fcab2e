// The decoder's fuzz corpus (its seeds and the inputs of fixed findings) run
// through the fuzz target's entry point as a test, so that every test tree
// replays it: under the thread sanitizer the inputs that turn the slice
// workers on (multi-slice pictures among them) are checked for races, and the
// target itself checks that two decodes on the workers give the same pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/reference_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzCorpus, EveryDecoderInputRuns) {
  const fs::path root = PROJECT_SOURCE_DIR;
  std::vector<fs::path> files = inputs_in(root / "fuzz/corpus/avcdec_stream");
  const std::vector<fs::path> kept = inputs_in(root / "fuzz/regressions/avcdec_stream");
  files.insert(files.end(), kept.begin(), kept.end());
  ASSERT_FALSE(files.empty()) << "no fuzz corpus under " << root / "fuzz";
  size_t workers = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = testsupport::read_file(file);
    if (!bytes.empty() && (bytes[0] & 0x04)) ++workers;
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  }
  EXPECT_GT(workers, 0u) << "no input of the corpus runs the slice workers";
}

}  // namespace
