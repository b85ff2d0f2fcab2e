// Test helper: looks up CAVLC code words in the shared table files, so fixtures
// written with the bit writer name what they encode.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"

namespace cavlctest {

using testsupport::BitWriter;

// The standard's code tables: the project's copy in tests/data, or another
// directory named by AVC_TABLES_DIR.
inline std::filesystem::path table_dir() {
  if (const char* env = std::getenv("AVC_TABLES_DIR")) return env;
  return std::filesystem::path(PROJECT_SOURCE_DIR) / "tests" / "data" / "h264-tables";
}

// The code word of the row whose leading numbers equal `key` in a table file.
inline std::string codeword(const std::string& file, const std::vector<int>& key) {
  std::ifstream in(table_dir() / file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::vector<std::string> tokens;
    std::string t;
    while (ss >> t) tokens.push_back(t);
    if (tokens.size() != key.size() + 1) continue;
    bool match = true;
    for (size_t i = 0; i < key.size(); ++i) match = match && std::stoi(tokens[i]) == key[i];
    if (match) return tokens.back();
  }
  return "missing";
}

// coeff_token: table 0 (nC 0-1), 1 (2-3), 2 (4-7), 3 (8+), 4 (chroma DC).
inline std::string coeff_token(int table, int trailing_ones, int total_coeff) {
  return codeword("cavlc_coeff_token.txt", {table, trailing_ones, total_coeff});
}
inline std::string total_zeros(int total_coeff, int zeros) {
  return codeword("cavlc_total_zeros_4x4.txt", {total_coeff, zeros});
}
inline std::string run_before(int zeros_left, int run) {
  return codeword("cavlc_run_before.txt", {zeros_left > 6 ? 7 : zeros_left, run});
}

}  // namespace cavlctest
