// The H.264 conformance streams: where they are (AVC_CONFORMANCE_DIR, by default
// ../shared/conformance beside the repository), their list with its scope
// column, and one stream with its reference per-frame MD5s.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

std::filesystem::path conformance_dir();

// The list (streams.tsv) is there.
bool conformance_present();

// AVC_CONFORMANCE_REQUIRED set to anything but 0, as in CI where the streams are
// known to be present: a test that needs them then fails instead of skipping.
bool conformance_required();

// A row of streams.tsv.
struct ConformanceStream {
  std::string path;  // relative to the conformance directory, with its extension
  bool in_scope = false;
  std::string scope_note;
};

std::vector<ConformanceStream> conformance_streams();

// Names "dir/stream" (no extension) of the rows under `dir`, in scope or out of it.
std::vector<std::string> listed_streams(const std::string& dir, bool in_scope);

// A conformance stream (directory/name without extension) and its reference MD5s;
// the path is empty when the stream is missing.
struct Conformance {
  std::filesystem::path stream;
  std::vector<std::string> md5s;
};

Conformance find_conformance(const std::string& relative);

}  // namespace testsupport

// Skips the test when the conformance streams are missing, or fails it when
// AVC_CONFORMANCE_REQUIRED says they must be there.
#define TESTSUPPORT_REQUIRE_CONFORMANCE()                                                     \
  do {                                                                                        \
    if (!::testsupport::conformance_present()) {                                              \
      if (::testsupport::conformance_required())                                              \
        FAIL() << "conformance streams not found at " << ::testsupport::conformance_dir()     \
               << " although AVC_CONFORMANCE_REQUIRED is set (set AVC_CONFORMANCE_DIR)";      \
      GTEST_SKIP() << "conformance streams not found at " << ::testsupport::conformance_dir() \
                   << " (set AVC_CONFORMANCE_DIR)";                                           \
    }                                                                                         \
  } while (0)
