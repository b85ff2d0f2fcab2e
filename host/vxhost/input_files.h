// Reading the files `vxhost play` is given: H.264 Annex B streams, cut into recorder entries,
// and raw G.711 mu-law audio (16 kHz, mono, one byte a sample, no header).
//
// A file is read in pieces as it is played, never held whole: an hour's recording plays in
// as little memory as a minute's. Each input is opened once; a play reads it twice through the
// same open file (a probe before the play, then the feed), so a file removed or replaced during
// the play still plays as it was, and bytes added after the probe are not read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/recorder_stream/recorder_entries.h"

namespace vxhost {

// Bytes read from a file at a time.
constexpr size_t kInputPieceBytes = size_t{1} << 20;
// A picture (with the units before it) longer than this is not read: no picture of a stream
// the control shows comes near it (it takes at most 512 KB), and a file without start codes
// after its first one would otherwise be held whole.
constexpr size_t kLargestEntryRead = size_t{32} << 20;

// One input file, open for reading at any offset.
class InputFile {
 public:
  // Empty with *error set when the file cannot be opened or is no regular file (a pipe, a
  // device, standard input as "-": each input is read through before the play and again for
  // the feed).
  static std::shared_ptr<const InputFile> Open(const std::string& path, std::string* error);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }
  // Bytes when it was opened.
  uint64_t Size() const { return size_; }
  // Fills `into` from `offset` as far as the file goes; the bytes read, or empty with *error
  // set when the system refused the read.
  std::optional<size_t> Read(uint64_t offset, std::span<uint8_t> into, std::string* error) const;

 private:
  InputFile(std::string path, int fd, uint64_t size) : path_(std::move(path)), fd_(fd), size_(size) {}
  const std::string path_;
  const int fd_;
  const uint64_t size_;
};

// The entries of an Annex B stream, read from its file piece by piece, as
// recorder::SplitIntoEntries cuts the whole stream. Holds at most one entry and a piece: bytes
// before the first start code and runs of trailing zero bytes are not kept.
class EntryReader {
 public:
  // Reads the first `length` bytes of the file (those it had when it was probed).
  EntryReader(std::shared_ptr<const InputFile> file, uint64_t length, size_t piece_bytes = kInputPieceBytes);
  // The next entry; empty at the end of the stream, or when reading stopped (Failure()).
  std::optional<recorder::StreamEntry> Next();
  // Why the stream could not be read to its end ("it has become shorter: ...", the system's
  // reason, or a picture too long); empty while it could.
  const std::string& Failure() const { return failure_; }

 private:
  bool ReadPiece();
  // Takes the NAL unit whose payload runs from `payload` to `end` (its start code at
  // payload - 3), closing the entry before it where a picture ends, unless it was placed
  // from its first bytes already.
  void TakeUnit(size_t payload, size_t end);
  void PlaceUnitEarly();
  void PlaceUnit(size_t payload, uint8_t second_byte);
  void CloseEntry(size_t end);
  void DropConsumedBytes();
  void ShortenZeroRun();

  std::shared_ptr<const InputFile> file_;
  const uint64_t length_;
  const size_t piece_bytes_;
  uint64_t read_ = 0;  // bytes of the file read so far
  bool at_end_ = false;
  std::string failure_;
  std::vector<uint8_t> buffer_;         // the bytes not yet cut into entries
  size_t scan_ = 0;                     // where the search for the next start code goes on
  std::optional<size_t> unit_payload_;  // the unit whose end is not found yet
  bool unit_placed_ = false;            // it went into an entry (or was left out) by its first bytes
  std::optional<size_t> entry_start_;   // start code of the entry's first unit
  bool entry_has_slices_ = false;
  std::vector<recorder::StreamEntry> ready_;  // cut, not yet taken (in order)
  size_t ready_taken_ = 0;
};

// Every entry of a stream at once, for files small enough to hold (the tests compare what a
// play fed with them).
struct LoadedStream {
  std::vector<recorder::StreamEntry> entries;
  size_t key_entries = 0;
  size_t largest_entry = 0;  // bytes
};

// Empty with *error set when the file cannot be read (as InputFile::Open and EntryReader) or
// holds no picture.
std::optional<LoadedStream> LoadStream(const std::string& path, std::string* error);

// Bytes of its first part that tell encoded audio from raw mu-law (audio_formats.h).
constexpr size_t kAudioHeadBytes = 64 * 1024;

// Raw mu-law audio, read chunk by chunk as it is played.
class AudioReader {
 public:
  explicit AudioReader(std::shared_ptr<const InputFile> file) : file_(std::move(file)) {}
  // Up to `bytes` of the next audio; empty at the end, or when reading stopped (Failure()).
  std::span<const uint8_t> Next(size_t bytes);
  const std::string& Failure() const { return failure_; }

 private:
  std::shared_ptr<const InputFile> file_;
  uint64_t read_ = 0;
  std::vector<uint8_t> chunk_;
  std::string failure_;
};

// The audio file, opened; empty with *error set as InputFile::Open, and also when the file is
// empty or holds encoded audio (audio_formats.h): the error then gives an ffmpeg command that
// makes raw mu-law of it. An H.264 stream is refused as such.
std::shared_ptr<const InputFile> OpenAudio(const std::string& path, std::string* error);

}  // namespace vxhost
