// Judges the sound of a backup file by recording time: every millisecond of
// sound (tagged_media.h) against the pictures taken at the same moment, by
// when each was taken, not by the stamps it was fed with (which may be wrong:
// that is what is being judged). The test says when it took each picture and
// each piece of sound; the file says where each landed. A millisecond of sound
// belongs as far after the last picture taken before it as it was taken after
// it; it is judged by that picture, or by any other taken within 50 ms of it
// that it lies nearer to (sound taken across a clock's step goes with the
// pictures of either side).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/videoctrl/backup_support/tagged_media.h"

namespace recording {

// When the pictures and the pieces of sound fed were taken, in ms of the
// recording, indexed by their tags (the picture's number, the piece's number).
struct Moments {
  std::vector<double> pictureMs;
  std::vector<double> pieceMs;  // when the piece's first millisecond was taken
  double cellMs = 1;            // how long each millisecond of a piece took (a device off its rate)
  size_t firstPieceKept = 0;    // pieces before it came before any picture and are left out on purpose
};

struct SoundVerdict {
  int64_t bytesFed = 0;
  int64_t bytesLost = 0;     // fed from `firstPieceKept` on, but no byte of their millisecond is in the file
  int64_t msJudged = 0;      // milliseconds of sound found after a picture in the file
  int64_t msOff = 0;         // of those, how many lie `offMs` or more from the pictures of their moment
  double worstOffMs = 0;     // the farthest, either way
  double worstLateMs = 0;    // the farthest after its pictures
  double worstEarlyMs = 0;   // the farthest before them
};

// What a file holds: the picture tag of each video chunk (-1: none) and the sound track.
struct FileContents {
  bool ok = false;
  std::vector<int64_t> chunkPicture;
  std::vector<uint8_t> track;
};

inline FileContents ReadBackupFile(const std::string& aviPath) {
  FileContents f;
  std::ifstream in(aviPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
  };
  if (bytes.size() < 0x800) return f;
  const uint64_t moviEnd = std::min<uint64_t>(0x7FC + static_cast<uint64_t>(le32(0x7F8)), bytes.size());
  for (uint64_t at = 0x800; at + 8 <= moviEnd;) {
    const uint32_t size = le32(at + 4);
    if (at + 8 + size > bytes.size()) break;
    const uint8_t* data = bytes.data() + at + 8;
    if (std::memcmp(bytes.data() + at, "00db", 4) == 0) {
      f.chunkPicture.push_back(size == 0 ? -1 : tagged::PictureTag(data, size));
    } else if (std::memcmp(bytes.data() + at, "01wb", 4) == 0) {
      f.track.insert(f.track.end(), data, data + size);
    }
    at += 8 + size + (size & 1);
  }
  f.ok = true;
  return f;
}

inline SoundVerdict JudgeSound(const FileContents& file, const Moments& fed, double offMs = 45) {
  constexpr double kChunkMs = 1000.0 / 30;
  constexpr double kMomentMs = 50;
  SoundVerdict v;
  v.bytesFed = static_cast<int64_t>(fed.pieceMs.size()) * tagged::kPieceBytes;
  // The pictures in the file, by when they were taken: where each shows.
  struct Shown {
    double takenMs;
    double fileMs;
  };
  std::vector<Shown> shown;
  for (size_t c = 0; c < file.chunkPicture.size(); ++c) {
    const int64_t tag = file.chunkPicture[c];
    if (tag >= 0 && static_cast<size_t>(tag) < fed.pictureMs.size())
      shown.push_back({fed.pictureMs[static_cast<size_t>(tag)], static_cast<double>(c) * kChunkMs});
  }
  std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.takenMs < b.takenMs; });
  std::vector<bool> found(fed.pieceMs.size() * tagged::kCellsPerPiece, false);
  int64_t cellsFound = 0;
  for (size_t o = 0; o + tagged::kCellBytes <= file.track.size();) {
    uint32_t piece = 0;
    int cell = 0;
    if (!tagged::ReadCell(file.track.data() + o, &piece, &cell) || piece >= fed.pieceMs.size()) {
      ++o;
      continue;
    }
    const size_t id = static_cast<size_t>(piece) * tagged::kCellsPerPiece + static_cast<size_t>(cell);
    cellsFound += !found[id] && piece >= fed.firstPieceKept;
    found[id] = true;
    const double taken = fed.pieceMs[piece] + cell * fed.cellMs;
    const auto after = std::upper_bound(shown.begin(), shown.end(), taken,
                                        [](double t, const Shown& s) { return t < s.takenMs; });
    if (after != shown.begin()) {
      const auto offFrom = [&](const Shown& picture) {
        return static_cast<double>(o) / tagged::kSoundBytesPerMs - (picture.fileMs + taken - picture.takenMs);
      };
      // Off the last picture taken before it, or any other taken within
      // kMomentMs of it when that lies nearer.
      double off = offFrom(*std::prev(after));
      for (auto p = std::lower_bound(shown.begin(), shown.end(), taken - kMomentMs,
                                     [](const Shown& s, double t) { return s.takenMs < t; });
           p != shown.end() && p->takenMs <= taken + kMomentMs; ++p)
        if (std::fabs(offFrom(*p)) < std::fabs(off)) off = offFrom(*p);
      ++v.msJudged;
      v.msOff += std::fabs(off) >= offMs;
      v.worstOffMs = std::max(v.worstOffMs, std::fabs(off));
      v.worstLateMs = std::max(v.worstLateMs, off);
      v.worstEarlyMs = std::max(v.worstEarlyMs, -off);
    }
    o += tagged::kCellBytes;
  }
  const int64_t piecesKept =
      static_cast<int64_t>(fed.pieceMs.size() - std::min(fed.firstPieceKept, fed.pieceMs.size()));
  v.bytesLost = piecesKept * tagged::kPieceBytes - cellsFound * tagged::kCellBytes;
  return v;
}

inline SoundVerdict JudgeSoundInFile(const std::string& aviPath, const Moments& fed, double offMs = 45) {
  return JudgeSound(ReadBackupFile(aviPath), fed, offMs);
}

}  // namespace recording
