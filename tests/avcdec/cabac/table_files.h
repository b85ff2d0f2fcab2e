// Reads the shared constant-table text files (comment lines start with '#';
// every other line is whitespace-separated integers, index first).
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string cabac_table_dir() {
  const char* dir = std::getenv("AVC_TABLES_DIR");
  return dir ? std::string(dir) : std::string(PROJECT_SOURCE_DIR) + "/tests/data/h264-tables";
}

// Rows of the file, or an empty list when it cannot be read.
inline std::vector<std::vector<int>> read_table_rows(const std::string& name) {
  std::vector<std::vector<int>> rows;
  std::ifstream in(cabac_table_dir() + "/" + name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<int> row;
    int v;
    while (fields >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}
