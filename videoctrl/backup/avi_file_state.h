// The state of one open AVI file and the functions that append chunks, keep the
// idx1 index in memory and write the index and the 2048-byte header at close.
//
// The data is written front to back: the 2048-byte header at open, the data
// chunks of the movi list, then idx1 at close. The header is written again over
// itself whenever its counts change (the formats, each second written, the
// close), so a file whose writer crashes at any moment is an AVI up to the last
// refresh. That holds for a crash only: nothing is flushed to the disk between
// the chunks and the header, so after a power loss the header on the disk may
// count chunks that never reached it. Classic RIFF AVI only (no OpenDML index),
// so every offset fits in 32 bits.
#pragma once
#include <cstdint>

#include "platform/win/types.h"

inline constexpr uint32_t kAviHeaderSize = 2048;
inline constexpr int kAviMaxAudioTracks = 8;
inline constexpr uint32_t kAviKeyFrameFlag = 0x10;
// A file never grows past this many bytes, its index included.
inline constexpr uint32_t kAviSizeLimit = 0xFEFFF7FFu;

struct AviAudioTrack {
  int32_t format_tag;
  int32_t channels;
  int32_t samples_per_second;
  int32_t bits_per_sample;
  int32_t kbit_per_second;
  int64_t bytes_written;  // 64-bit: a long recording passes 2 GiB of counted audio
  int32_t chunks_written;
};

struct AviIndexEntry {
  uint32_t chunk_id;
  uint32_t flags;
  uint32_t position;
  uint32_t size;
};

struct AviFileState {
  HANDLE file;
  int32_t width;
  int32_t height;
  double fps;
  char compressor[5];  // FOURCC plus a terminating zero; all zero for uncompressed
  int32_t video_chunks;
  AviAudioTrack audio[kAviMaxAudioTracks];
  uint32_t position;  // bytes in the file: where the next chunk goes
  int32_t index_used;
  int32_t index_capacity;
  AviIndexEntry* index;
  uint32_t last_video_position;
  uint32_t last_video_length;
  int32_t audio_tracks;
  int32_t current_track;
};

// Index entries are added in steps of this many (64 KiB).
inline constexpr int32_t kAviIndexGrowth = 4096;

// Appends one chunk (header, data, a pad byte after odd data). 0, or -1 when any
// part was not fully written; the position then stays where it was.
int AviWriteChunk(AviFileState* state, uint32_t chunkId, const void* data, uint32_t size);
// 0, or -1 when the index cannot grow.
int AviAddIndexEntry(AviFileState* state, uint32_t chunkId, uint32_t flags, uint32_t position, uint32_t size);
// Indexes and writes one video ("00db") or audio ("0Nwb", N = current track + 1)
// chunk. Refuses (-1) a chunk after which the file and the index that follows it
// at close would pass `limit` bytes.
int AviWriteData(AviFileState* state, const void* data, uint32_t size, bool audio, bool key, uint32_t limit);
// Indexes and writes `count` empty video chunks (8-byte "00db" headers) with few
// writes, taking each as AviWriteData would take it alone. Returns how many were
// written: all, or the first ones when the limit or the disk stopped the rest.
int32_t AviWriteEmptyVideoChunks(AviFileState* state, int32_t count, uint32_t limit);
// Builds the header that describes the file as it stands into `header`
// (kAviHeaderSize bytes). `indexWritten` selects the flags 0x110 or 0x100.
void AviBuildHeader(const AviFileState* state, uint32_t fileSize, bool indexWritten, uint8_t* header);
// Writes the header of the file as it stands (its chunks so far, no index yet)
// over the first kAviHeaderSize bytes and leaves the file position where the next
// chunk goes. 0, or -1 when the header was not fully written; the chunks are
// untouched and the next refresh writes the whole header again.
int AviRefreshHeader(AviFileState* state, uint8_t* header);
// Appends idx1 and writes the final header over the one at the start. 0, or
// non-zero when the index or the header was not written.
int AviWriteTrailer(AviFileState* state, uint8_t* header);

// Four-character code in file byte order.
constexpr uint32_t AviFourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}
