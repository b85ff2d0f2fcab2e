/*
 * Reads a backup AVI file's fixed 0x800-byte header, then walks the movi list chunk by chunk,
 * noting each video chunk's picture tag in order and joining the audio chunks' payloads into one
 * track. That track is then scanned for cells, and each piece's first cell found dates its start.
 * An unreadable header sets error and leaves ok false.
 */
#include "tools/backup-clockbench/file_trace.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "tests/videoctrl/backup_support/tagged_media.h"

namespace {

uint32_t Le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Finds the cells of the track, byte by byte where no cell starts.
void TraceSound(const std::vector<uint8_t>& track, FileTrace& t) {
  for (size_t o = 0; o + tagged::kCellBytes <= track.size();) {
    uint32_t piece = 0;
    int cell = 0;
    if (!tagged::ReadCell(track.data() + o, &piece, &cell)) {
      // Moving one byte at a time finds cells at any alignment.
      ++o;
      continue;
    }
    ++t.cellsFound;
    if (piece < t.pieceStart.size() && t.pieceStart[piece] < 0) {
      // Steps back over the cells before this one, so the start can be negative when early cells
      // are missing.
      t.pieceStart[piece] = static_cast<int64_t>(o) - static_cast<int64_t>(cell) * tagged::kCellBytes;
      t.pieceCell[piece] = cell;
    }
    o += tagged::kCellBytes;
  }
}

}  // namespace

FileTrace TraceBackupFile(const std::string& aviPath, size_t piecesFed) {
  FileTrace t;
  t.pieceStart.assign(piecesFed, -1);
  t.pieceCell.assign(piecesFed, 0);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(aviPath.c_str(), "rb"));
  uint8_t header[0x800];
  if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
    t.error = "cannot read " + aviPath;
    return t;
  }
  // The movi list's size lies right before its first chunk.
  const uint64_t moviEnd = 0x7FC + static_cast<uint64_t>(Le32(header + 0x7F8));
  std::vector<uint8_t> track, data;
  uint64_t at = 0x800;
  uint8_t chunk[8];
  while (at + 8 <= moviEnd && std::fread(chunk, 1, 8, file.get()) == 8) {
    const uint32_t size = Le32(chunk + 4);
    // Odd chunks carry a pad byte that is read but kept out of the track.
    const uint32_t padded = size + (size & 1);
    data.resize(padded);
    // A truncated chunk ends the walk, yet the trace still reports ok.
    if (padded > 0 && std::fread(data.data(), 1, padded, file.get()) != padded) break;
    if (std::memcmp(chunk, "00db", 4) == 0) {
      t.chunkPicture.push_back(size == 0 ? -1 : tagged::PictureTag(data.data(), size));
    } else if (std::memcmp(chunk, "01wb", 4) == 0) {
      track.insert(track.end(), data.begin(), data.begin() + size);
    }
    at += 8 + padded;
  }
  t.soundBytes = static_cast<int64_t>(track.size());
  TraceSound(track, t);
  t.ok = true;
  return t;
}
