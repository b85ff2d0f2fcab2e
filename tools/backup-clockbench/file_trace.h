// What a backup file holds, traced back to what was fed: the picture in each
// video chunk (by the number it carries) and where each piece of sound starts in
// the audio track (by the cells that name it). Reads files of any length chunk
// by chunk.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FileTrace {
  bool ok = false;
  std::string error;
  // Per video chunk: the number of the picture in it, -1 for an empty chunk or a
  // picture that carries none.
  std::vector<int64_t> chunkPicture;
  // Per piece fed (by its number): the track byte at which it would start, from
  // its first cell found; -1 when no cell of it is in the file.
  std::vector<int64_t> pieceStart;
  std::vector<int> pieceCell;  // the first cell found of each piece
  int64_t soundBytes = 0;      // length of the audio track
  int64_t cellsFound = 0;
};

FileTrace TraceBackupFile(const std::string& aviPath, size_t piecesFed);
