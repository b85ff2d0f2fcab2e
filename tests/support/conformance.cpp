/*
 * Finds the conformance folder and reads its stream list: conformance_streams parses streams.tsv,
 * listed_streams filters those rows by folder and scope, and find_conformance resolves one
 * stream's file and its reference MD5 lines. A missing list yields no rows rather than an error.
 */
#include "tests/support/conformance.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/reference_tools.h"

namespace testsupport {

std::filesystem::path conformance_dir() {
  if (const char* env = std::getenv("AVC_CONFORMANCE_DIR")) return env;
  return std::filesystem::path(PROJECT_SOURCE_DIR) / ".." / "shared" / "conformance";
}

bool conformance_present() { return std::filesystem::exists(conformance_dir() / "streams.tsv"); }

bool conformance_required() {
  const char* required = std::getenv("AVC_CONFORMANCE_REQUIRED");
  // Unset, empty or exactly "0" means not required; any other value, such as "1" or "no", means
  // required.
  return required != nullptr && *required != 0 && std::string(required) != "0";
}

std::vector<ConformanceStream> conformance_streams() {
  std::vector<ConformanceStream> streams;
  std::ifstream in(conformance_dir() / "streams.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // Rows with fewer than five tab-separated columns are skipped; only the exact text YES in the
    // fifth puts a row in scope.
    if (cols.size() < 5) continue;
    streams.push_back({cols[0], cols[4] == "YES", cols[4]});
  }
  return streams;
}

std::vector<std::string> listed_streams(const std::string& dir, bool in_scope) {
  std::vector<std::string> names;
  for (const ConformanceStream& s : conformance_streams()) {
    // rfind from position 0 is a prefix test, so "dir" matches "dir/a.264" but not "dir2/a.264".
    if (s.path.rfind(dir + "/", 0) != 0 || s.in_scope != in_scope) continue;
    names.push_back(std::filesystem::path(s.path).replace_extension().string());
  }
  return names;
}

Conformance find_conformance(const std::string& relative) {
  const auto base = conformance_dir() / relative;
  const auto dir = base.parent_path();
  Conformance c;
  // Every extension is tried, so when several such files exist the one latest in this list is
  // kept.
  for (const char* ext : {".jsv", ".264", ".h264", ".26l", ".jvt"}) {
    const auto candidate = dir / (base.filename().string() + ext);
    if (std::filesystem::exists(candidate)) c.stream = candidate;
  }
  if (c.stream.empty()) return c;
  // The reference file is named after the stream including its extension and lies in an
  // ffmpeg-framemd5 folder beside it.
  std::ifstream ref(dir / "ffmpeg-framemd5" / (c.stream.filename().string() + ".framemd5"));
  c.md5s = framemd5_lines(ref);
  return c;
}

}  // namespace testsupport
