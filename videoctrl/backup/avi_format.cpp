// Chunk, index and header writing of an AVI file (see avi_file_state.h).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win/file_api.h"
#include "videoctrl/backup/avi_file_state.h"

namespace {

bool WriteAll(HANDLE file, const void* data, uint32_t size) {
  if (size == 0) return true;
  DWORD written = 0;
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

bool SeekTo(HANDLE file, uint32_t offset) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  return SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != FALSE;
}

// Puts the operating system's file position back at the state's position, so a
// chunk that was only partly written is overwritten by the next one.
void RewindToPosition(AviFileState* state) { SeekTo(state->file, state->position); }

// Writes `size` bytes at `offset` and puts the file position back where the next
// chunk goes, whether or not the write went through.
bool WriteAt(AviFileState* state, uint32_t offset, const void* data, uint32_t size) {
  const bool written = SeekTo(state->file, offset) && WriteAll(state->file, data, size);
  RewindToPosition(state);
  return written;
}

void Put32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutId(uint8_t* at, const char (&code)[5]) { std::memcpy(at, code, 4); }

uint32_t CompressorCode(const AviFileState* state) {
  uint32_t code = 0;
  std::memcpy(&code, state->compressor, 4);  // file byte order as stored
  return code;
}

constexpr uint32_t kAudioListSize = 102;
constexpr uint32_t kStreamListsStart = 0xD4;
constexpr uint32_t kMoviListOffset = 0x7F4;

void BuildAudioList(const AviAudioTrack& track, uint8_t* at) {
  const uint32_t sampleBytes = std::max(4, track.channels * ((track.bits_per_sample + 7) / 8));
  const uint32_t block = sampleBytes / 4;
  const uint32_t rate = static_cast<uint32_t>(track.kbit_per_second) * 1000u / 8u;
  PutId(at + 0, "LIST");
  Put32(at + 4, 94);
  PutId(at + 8, "strl");
  PutId(at + 12, "strh");
  Put32(at + 16, 56);
  PutId(at + 20, "auds");
  Put32(at + 40, block);
  Put32(at + 44, rate);
  Put32(at + 52, static_cast<uint32_t>(4ull * static_cast<uint64_t>(track.bytes_written) / sampleBytes));
  Put32(at + 60, 0xFFFFFFFFu);
  Put32(at + 64, block);
  PutId(at + 76, "strf");
  Put32(at + 80, 18);
  Put16(at + 84, static_cast<uint32_t>(track.format_tag));
  Put16(at + 86, static_cast<uint32_t>(track.channels));
  Put32(at + 88, static_cast<uint32_t>(track.samples_per_second));
  Put32(at + 92, rate);
  Put16(at + 96, block);
  Put16(at + 98, static_cast<uint32_t>(track.bits_per_sample));
}

// Empty chunks that AviWriteData would still take one after another below `limit`:
// each adds its 8-byte header to the file and 16 bytes to the index.
int32_t EmptyChunksThatFit(const AviFileState* state, uint32_t limit) {
  const uint64_t reserved =
      static_cast<uint64_t>(state->position) + 16ull * (static_cast<uint64_t>(state->index_used) + 2);
  if (reserved > limit) return 0;
  return static_cast<int32_t>(std::min<uint64_t>((limit - reserved) / 24 + 1, INT32_MAX));
}

}  // namespace

int AviWriteChunk(AviFileState* state, uint32_t chunkId, const void* data, uint32_t size) {
  uint8_t header[8];
  Put32(header, chunkId);
  Put32(header + 4, size);
  static const uint8_t kPad = 0;
  const bool ok = WriteAll(state->file, header, 8) && (size == 0 || data != nullptr) &&
                  WriteAll(state->file, data, size) && ((size & 1) == 0 || WriteAll(state->file, &kPad, 1));
  if (!ok) {
    RewindToPosition(state);
    return -1;
  }
  state->position += 8 + size + (size & 1);
  return 0;
}

int AviAddIndexEntry(AviFileState* state, uint32_t chunkId, uint32_t flags, uint32_t position, uint32_t size) {
  if (state->index_used >= state->index_capacity) {
    const int32_t capacity = state->index_capacity + kAviIndexGrowth;
    void* grown = std::realloc(state->index, static_cast<size_t>(capacity) * sizeof(AviIndexEntry));
    if (grown == nullptr) return -1;
    state->index = static_cast<AviIndexEntry*>(grown);
    state->index_capacity = capacity;
  }
  state->index[state->index_used++] = AviIndexEntry{chunkId, flags, position, size};
  return 0;
}

int AviWriteData(AviFileState* state, const void* data, uint32_t size, bool audio, bool key, uint32_t limit) {
  const uint64_t after =
      static_cast<uint64_t>(state->position) + size + 16ull * (static_cast<uint64_t>(state->index_used) + 2);
  if (after > limit) return -1;
  uint32_t chunkId = AviFourCC("00db");
  if (audio) {
    const char id[5] = {'0', static_cast<char>('0' + (state->current_track + 1) % 10), 'w', 'b', 0};
    chunkId = AviFourCC(id);
  }
  const uint32_t flags = (!audio && key) ? kAviKeyFrameFlag : 0;
  if (AviAddIndexEntry(state, chunkId, flags, state->position, size) != 0) return -1;
  if (AviWriteChunk(state, chunkId, data, size) != 0) {
    state->index_used -= 1;  // the chunk is not in the file: neither is its entry
    return -1;
  }
  return 0;
}

int32_t AviWriteEmptyVideoChunks(AviFileState* state, int32_t count, uint32_t limit) {
  constexpr int32_t kBatch = 1024;
  const uint32_t chunkId = AviFourCC("00db");
  uint8_t headers[kBatch * 8];
  for (int32_t i = 0; i < std::min(kBatch, count); ++i) {
    Put32(headers + 8 * i, chunkId);
    Put32(headers + 8 * i + 4, 0);
  }
  int32_t written = 0;
  while (written < count) {
    const int32_t batch = std::min({kBatch, count - written, EmptyChunksThatFit(state, limit)});
    if (batch <= 0) break;
    // Entries first, as for a single chunk: no chunk reaches the file without one.
    int32_t indexed = 0;
    while (indexed < batch && AviAddIndexEntry(state, chunkId, 0, state->position + 8u * indexed, 0) == 0) ++indexed;
    DWORD bytes = 0;
    if (indexed > 0) WriteFile(state->file, headers, static_cast<DWORD>(indexed) * 8u, &bytes, nullptr);
    // A write the disk cut short keeps the chunks it holds whole.
    const int32_t whole = static_cast<int32_t>(bytes / 8);
    state->index_used -= indexed - whole;
    state->position += 8u * static_cast<uint32_t>(whole);
    written += whole;
    if (whole < batch) {
      RewindToPosition(state);
      break;
    }
  }
  return written;
}

void AviBuildHeader(const AviFileState* state, uint32_t fileSize, bool indexWritten, uint8_t* h) {
  std::memset(h, 0, kAviHeaderSize);
  const uint32_t tracks = static_cast<uint32_t>(state->audio_tracks);
  const uint32_t listsEnd = kStreamListsStart + kAudioListSize * tracks;
  const uint32_t compressor = CompressorCode(state);
  const uint32_t width = static_cast<uint32_t>(state->width);
  const uint32_t height = static_cast<uint32_t>(state->height);
  const uint32_t frames = static_cast<uint32_t>(state->video_chunks);
  const double fps = state->fps;

  PutId(h + 0x000, "RIFF");
  Put32(h + 0x004, fileSize - 8);
  PutId(h + 0x008, "AVI ");
  PutId(h + 0x00C, "LIST");
  Put32(h + 0x010, listsEnd - 0x14);
  PutId(h + 0x014, "hdrl");
  PutId(h + 0x018, "avih");
  Put32(h + 0x01C, 56);
  Put32(h + 0x020, fps > 0 ? static_cast<uint32_t>(1000000.0 / fps + 0.5) : 0);
  Put32(h + 0x02C, indexWritten ? 0x110 : 0x100);
  Put32(h + 0x030, frames);
  Put32(h + 0x038, tracks + 1);
  Put32(h + 0x040, width);
  Put32(h + 0x044, height);

  PutId(h + 0x058, "LIST");
  Put32(h + 0x05C, 116);
  PutId(h + 0x060, "strl");
  PutId(h + 0x064, "strh");
  Put32(h + 0x068, 56);
  PutId(h + 0x06C, "vids");
  Put32(h + 0x070, compressor);
  Put32(h + 0x080, 1000000);
  Put32(h + 0x084, static_cast<uint32_t>(fps * 1000000.0 + 0.5));
  Put32(h + 0x08C, frames);
  PutId(h + 0x0A4, "strf");
  Put32(h + 0x0A8, 40);
  Put32(h + 0x0AC, 40);
  Put32(h + 0x0B0, width);
  Put32(h + 0x0B4, height);
  Put16(h + 0x0B8, 1);
  Put16(h + 0x0BA, 24);
  Put32(h + 0x0BC, compressor);
  Put32(h + 0x0C0, width * height * 3);

  for (uint32_t t = 0; t < tracks; ++t) BuildAudioList(state->audio[t], h + kStreamListsStart + kAudioListSize * t);

  PutId(h + listsEnd, "JUNK");
  Put32(h + listsEnd + 4, 2028 - listsEnd);
  PutId(h + kMoviListOffset, "LIST");
  Put32(h + kMoviListOffset + 4, state->position - (kAviHeaderSize - 4));
  PutId(h + kMoviListOffset + 8, "movi");
}

int AviRefreshHeader(AviFileState* state, uint8_t* header) {
  // No idx1 exists before the close, so the flags do not claim one (0x100, as
  // after a failed index write). ffprobe and mediainfo read a cut file the same
  // with either flag, walking the movi chunks when they find no idx1; 0x100 says
  // what the file holds, so a reader that trusts the flag does not go looking
  // for an index that is not there. The close sets 0x110.
  AviBuildHeader(state, state->position, false, header);
  return WriteAt(state, 0, header, kAviHeaderSize) ? 0 : -1;
}

int AviWriteTrailer(AviFileState* state, uint8_t* header) {
  const uint32_t moviEnd = state->position;
  const uint32_t indexBytes = 16u * static_cast<uint32_t>(state->index_used);
  bool indexWritten = false;
  {
    // The index is written in file byte order straight from memory.
    uint8_t chunkHeader[8];
    Put32(chunkHeader, AviFourCC("idx1"));
    Put32(chunkHeader + 4, indexBytes);
    indexWritten = WriteAll(state->file, chunkHeader, 8);
    // Entries go out in batches so a long recording's index costs few writes.
    constexpr int32_t kBatch = 1024;
    uint8_t batch[kBatch * 16];
    for (int32_t first = 0; indexWritten && first < state->index_used; first += kBatch) {
      const int32_t count = std::min(kBatch, state->index_used - first);
      for (int32_t i = 0; i < count; ++i) {
        const AviIndexEntry& e = state->index[first + i];
        Put32(batch + 16 * i, e.chunk_id);
        Put32(batch + 16 * i + 4, e.flags);
        Put32(batch + 16 * i + 8, e.position);
        Put32(batch + 16 * i + 12, e.size);
      }
      indexWritten = WriteAll(state->file, batch, static_cast<uint32_t>(count) * 16u);
    }
  }
  uint32_t fileSize = moviEnd;
  if (indexWritten) {
    fileSize = moviEnd + 8 + indexBytes;
  } else {
    // Cut off whatever part of the index reached the disk.
    RewindToPosition(state);
    SetEndOfFile(state->file);
  }
  AviBuildHeader(state, fileSize, indexWritten, header);
  if (SetFilePointer(state->file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 1;
  if (!WriteAll(state->file, header, kAviHeaderSize)) return 1;
  return indexWritten ? 0 : 1;
}
