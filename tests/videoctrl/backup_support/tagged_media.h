// Pictures and sound that name where they came from, so that everything found in
// a backup file can be traced back to the call that fed it: every picture carries
// its number in a user-data SEI message, and every millisecond of sound (16 bytes
// of mu-law) names its piece and its place in the piece. Used by the placement
// model test and by the backup clock benchmark.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "tests/videoctrl/backup_support/h264_clips.h"

namespace tagged {

constexpr int kSoundBytesPerMs = 16;
constexpr int kCellBytes = kSoundBytesPerMs;  // one millisecond of sound
constexpr int kPieceBytes = 960;              // what a host pushes at a time: 60 ms
constexpr int kCellsPerPiece = kPieceBytes / kCellBytes;

constexpr uint8_t kPictureUuid[16] = {0x6d, 0x6f, 0x64, 0x65, 0x6c, 0x2d, 0x70, 0x69,
                                      0x63, 0x74, 0x75, 0x72, 0x65, 0x2d, 0x69, 0x64};

// The access unit with a user-data SEI message carrying `tag` in front of its
// first slice. Its bytes never form a start code or need escaping.
inline std::vector<uint8_t> TaggedPicture(const std::vector<uint8_t>& frame, uint32_t tag) {
  std::vector<uint8_t> sei = {0, 0, 0, 1, 0x06, 0x05, 20};
  sei.insert(sei.end(), std::begin(kPictureUuid), std::end(kPictureUuid));
  for (int i = 0; i < 4; ++i) sei.push_back(static_cast<uint8_t>(0x80 | (tag >> (7 * i) & 0x7F)));
  sei.push_back(0x80);  // rbsp trailing bits
  size_t at = frame.size();
  for (size_t start : NalStarts(frame)) {
    size_t header = start;
    while (frame[header] == 0) ++header;
    const int type = frame[header + 1] & 0x1F;
    if (type == 1 || type == 5) {
      at = start;
      break;
    }
  }
  std::vector<uint8_t> out(frame.begin(), frame.begin() + static_cast<long>(at));
  out.insert(out.end(), sei.begin(), sei.end());
  out.insert(out.end(), frame.begin() + static_cast<long>(at), frame.end());
  return out;
}

// The tag of a picture found in a file, -1 when it carries none.
inline int64_t PictureTag(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const uint8_t* it = std::search(data, end, std::begin(kPictureUuid), std::end(kPictureUuid));
  if (end - it < 16 + 4) return -1;
  uint32_t tag = 0;
  for (int i = 0; i < 4; ++i) tag |= static_cast<uint32_t>(it[16 + i] & 0x7F) << (7 * i);
  return tag;
}

inline uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// One millisecond of sound: the piece's number, the cell's place in the piece
// and 11 bytes that check both.
inline void FillCell(uint32_t piece, int cell, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(piece >> (8 * i));
  out[4] = static_cast<uint8_t>(cell);
  const uint64_t h = Mix(uint64_t{piece} * 64 + static_cast<uint64_t>(cell));
  const uint64_t h2 = Mix(h);
  for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(h >> (8 * i));
  for (int i = 0; i < 3; ++i) out[13 + i] = static_cast<uint8_t>(h2 >> (8 * i));
}

// True when the 16 bytes are a cell of some piece; its piece and place then.
inline bool ReadCell(const uint8_t* bytes, uint32_t* piece, int* cell) {
  uint32_t p = 0;
  for (int i = 0; i < 4; ++i) p |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  if (bytes[4] >= kCellsPerPiece) return false;
  uint8_t expected[kCellBytes];
  FillCell(p, bytes[4], expected);
  if (std::memcmp(expected, bytes, kCellBytes) != 0) return false;
  *piece = p;
  *cell = bytes[4];
  return true;
}

// The 960 bytes of piece number `piece`.
inline std::vector<uint8_t> PieceSound(uint32_t piece) {
  std::vector<uint8_t> sound(kPieceBytes);
  for (int c = 0; c < kCellsPerPiece; ++c) FillCell(piece, c, sound.data() + c * kCellBytes);
  return sound;
}

}  // namespace tagged
