// Shared by the backup tests: a small AVI reader that walks
// the header, the movi chunks and idx1 of a written file, and a way to wait until
// a channel writer has handled everything queued.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"
#include "videoctrl/backup/avi_file.h"

using testsupport::TempDir;

// A folder as the system writes paths (UTF-16; '/' is a separator too).
inline std::u16string SystemPathOf(const std::filesystem::path& folder) {
  const std::string s = folder.string();
  return std::u16string(s.begin(), s.end());
}

inline std::string ReadFileText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0xDEADBEEF;
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  if (at + 2 > b.size()) return 0xDEAD;
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::string Id(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return "????";
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

struct AviChunk {
  std::string id;
  uint32_t position;
  uint32_t size;
  std::vector<uint8_t> data;
};
struct AviIndexRow {
  std::string id;
  uint32_t flags;
  uint32_t position;
  uint32_t size;
};

// Walks the movi list (its size from the header) and idx1 right after it.
struct ParsedAvi {
  std::vector<uint8_t> bytes;
  std::vector<AviChunk> chunks;
  std::vector<AviIndexRow> index;
  bool hasIndex = false;

  explicit ParsedAvi(const std::filesystem::path& path) : bytes(testsupport::read_file(path)) {
    if (bytes.size() < 0x800) return;
    const size_t moviEnd = 0x7FC + Le32(bytes, 0x7F8);
    size_t at = 0x800;
    while (at + 8 <= moviEnd && at + 8 <= bytes.size()) {
      AviChunk c{Id(bytes, at), static_cast<uint32_t>(at), Le32(bytes, at + 4), {}};
      if (at + 8 + c.size > bytes.size()) break;
      c.data.assign(bytes.begin() + static_cast<long>(at) + 8, bytes.begin() + static_cast<long>(at + 8 + c.size));
      chunks.push_back(std::move(c));
      at += 8 + chunks.back().size + (chunks.back().size & 1);
    }
    if (at + 8 <= bytes.size() && Id(bytes, at) == "idx1") {
      hasIndex = true;
      const uint32_t n = Le32(bytes, at + 4) / 16;
      for (uint32_t i = 0; i < n && at + 8 + 16 * (i + 1) <= bytes.size(); ++i) {
        const size_t e = at + 8 + 16 * i;
        index.push_back({Id(bytes, e), Le32(bytes, e + 4), Le32(bytes, e + 8), Le32(bytes, e + 12)});
      }
    }
  }
  size_t Count(const std::string& id) const {
    size_t n = 0;
    for (const AviChunk& c : chunks) n += c.id == id;
    return n;
  }
};

// Waits until the writer's thread has taken and handled every queued entry.
inline void DrainWriter(CAVIFile& writer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (writer.QueuePendingBytes() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EnterCriticalSection(writer.WriterLock());  // the last entry's handling is over
  LeaveCriticalSection(writer.WriterLock());
}
