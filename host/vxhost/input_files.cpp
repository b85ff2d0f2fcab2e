#include "host/vxhost/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "host/vxhost/audio_formats.h"

namespace vxhost {
namespace {

// `text` as one word of a POSIX shell command line: as it is when it holds only characters
// no shell treats specially, else in single quotes (a quote inside written as '\'').
std::string ShellQuoted(const std::string& text) {
  const bool plain = !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Why `path` is no file vxhost reads, or empty when it is a regular file (or a link to one).
// Each input is read through once before the play and again as it plays, so a pipe or a device
// is refused rather than read: a pipe without a writer would wait for ever, and a device such as /dev/zero never ends.
std::string WhyNotAFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (path == "-") return "vxhost reads its inputs from files, not from standard input";
    return error == ENOENT ? "no such file" : std::error_code(error, std::generic_category()).message();
  }
  const char* kind = nullptr;
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  if (S_ISFIFO(info.st_mode)) kind = "a pipe";
  else if (S_ISCHR(info.st_mode)) kind = "a character device";
  else if (S_ISBLK(info.st_mode)) kind = "a block device";
  else if (S_ISSOCK(info.st_mode)) kind = "a socket";
  else kind = "not a regular file";
  return std::string("it is ") + kind +
         ", not a file: vxhost reads each input through before the play and again as it plays "
         "(save it to a file first)";
}

std::string SystemMessage(int error) { return std::error_code(error, std::generic_category()).message(); }

// A file that ends before the bytes it had when it was opened: cut while it is read.
std::string BecameShorter(uint64_t had, uint64_t now) {
  return "it has become shorter: it had " + std::to_string(had) + " bytes, now " + std::to_string(now);
}

// A unit type the entries leave out (access unit delimiter to filler), and slice types, as
// recorder::SplitIntoEntries tells them.
bool IsLeftOutUnit(uint8_t header) { return (header & 0x1F) >= 9 && (header & 0x1F) <= 12; }
bool IsSliceUnit(uint8_t header) { return (header & 0x1F) >= 1 && (header & 0x1F) <= 5; }

}  // namespace

std::shared_ptr<const InputFile> InputFile::Open(const std::string& path, std::string* error) {
  if (const std::string why = WhyNotAFile(path); !why.empty()) {
    *error = "cannot read " + path + ": " + why;
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int why = errno;
    if (fd >= 0) close(fd);
    *error = "cannot read " + path + (why != 0 ? ": " + SystemMessage(why) : std::string());
    return nullptr;
  }
  return std::shared_ptr<const InputFile>(new InputFile(path, fd, static_cast<uint64_t>(info.st_size)));
}

InputFile::~InputFile() { close(fd_); }

std::optional<size_t> InputFile::Read(uint64_t offset, std::span<uint8_t> into, std::string* error) const {
  size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = SystemMessage(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

EntryReader::EntryReader(std::shared_ptr<const InputFile> file, uint64_t length, size_t piece_bytes)
    : file_(std::move(file)), length_(length), piece_bytes_(std::max<size_t>(piece_bytes, 1)) {}

std::optional<recorder::StreamEntry> EntryReader::Next() {
  while (ready_taken_ == ready_.size()) {
    ready_.clear();
    ready_taken_ = 0;
    if (at_end_ || !failure_.empty()) return std::nullopt;
    DropConsumedBytes();
    if (buffer_.size() > kLargestEntryRead) {
      failure_ = "it holds a picture longer than " + std::to_string(kLargestEntryRead >> 20) + " MB before byte " +
                 std::to_string(read_) + ", which vxhost does not read";
      return std::nullopt;
    }
    if (!ReadPiece()) {
      if (!failure_.empty()) return std::nullopt;
      at_end_ = true;
      if (unit_payload_) TakeUnit(*unit_payload_, buffer_.size());
      unit_payload_.reset();
      CloseEntry(buffer_.size());
      continue;
    }
    // The next start code: each 01 byte found ends one when two zero bytes come before it.
    // The last two bytes wait for the next piece, as a start code may begin in them.
    while (scan_ + 3 <= buffer_.size()) {
      const void* one = std::memchr(buffer_.data() + scan_ + 2, 1, buffer_.size() - scan_ - 2);
      if (!one) {
        scan_ = buffer_.size() - 2;
        break;
      }
      const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(one) - buffer_.data());
      if (buffer_[at - 1] != 0 || buffer_[at - 2] != 0) {
        scan_ = at - 1;
        continue;
      }
      if (unit_payload_) TakeUnit(*unit_payload_, at - 2);
      unit_payload_ = at + 1;
      unit_placed_ = false;
      scan_ = at + 1;
      PlaceUnitEarly();
    }
    PlaceUnitEarly();
    ShortenZeroRun();
  }
  return std::move(ready_[ready_taken_++]);
}

// Zero bytes at the end of the unit being read are, in a valid stream, trailing zero bytes,
// which the unit leaves out (a unit holds no three zero bytes in a row): a recorder's file
// made at its full length and written only in part ends in them. Three are kept, as a start
// code may begin in them; no run of them is held whole.
void EntryReader::ShortenZeroRun() {
  constexpr size_t kZerosKept = 3;
  if (!unit_payload_) return;
  size_t last = buffer_.size();
  for (uint64_t word = 0; last >= *unit_payload_ + sizeof word; last -= sizeof word) {  // a word at a time first
    std::memcpy(&word, buffer_.data() + last - sizeof word, sizeof word);
    if (word != 0) break;
  }
  while (last > *unit_payload_ && buffer_[last - 1] == 0) --last;
  if (buffer_.size() - last <= kZerosKept) return;
  buffer_.resize(last + kZerosKept);
  scan_ = std::min(scan_, buffer_.size() - 2);
}

bool EntryReader::ReadPiece() {
  if (read_ >= length_) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(piece_bytes_, length_ - read_));
  const size_t had = buffer_.size();
  buffer_.resize(had + want);
  std::string error;
  const std::optional<size_t> got = file_->Read(read_, std::span(buffer_).subspan(had), &error);
  buffer_.resize(had + got.value_or(0));
  if (!got) {
    failure_ = error;
    return false;
  }
  if (*got < want) {
    failure_ = BecameShorter(file_->Size(), read_ + *got);
    return false;
  }
  read_ += *got;
  return true;
}

void EntryReader::TakeUnit(size_t payload, size_t end) {
  if (unit_placed_) return;
  while (end > payload && buffer_[end - 1] == 0) --end;  // trailing zero bytes and the next code's zeros
  if (end == payload) return;                            // no unit: as the whole stream is cut
  PlaceUnit(payload, end - payload >= 2 ? buffer_[payload + 1] : 0);
}

// A unit whose first byte is not zero is a unit, whatever follows; its first two bytes tell
// where it goes (a second byte that is the next start code's zero tells what a unit of one
// byte tells). So an entry is complete as soon as the next picture's first unit begins.
void EntryReader::PlaceUnitEarly() {
  if (unit_placed_ || !unit_payload_ || buffer_.size() < *unit_payload_ + 2 || buffer_[*unit_payload_] == 0) return;
  PlaceUnit(*unit_payload_, buffer_[*unit_payload_ + 1]);
}

void EntryReader::PlaceUnit(size_t payload, uint8_t second_byte) {
  unit_placed_ = true;
  if (IsLeftOutUnit(buffer_[payload])) return;
  const bool slice = IsSliceUnit(buffer_[payload]);
  // A slice with first_mb_in_slice 0 (its header's first bit set) starts a picture.
  const bool starts_picture = (second_byte & 0x80) != 0;
  if (entry_has_slices_ && (!slice || starts_picture)) CloseEntry(payload - 3);
  if (!entry_start_) entry_start_ = payload - 3;
  entry_has_slices_ = entry_has_slices_ || slice;
}

// The entry's units run from its first start code to `end`; cut as the whole stream is cut.
void EntryReader::CloseEntry(size_t end) {
  if (entry_start_ && entry_has_slices_) {
    for (recorder::StreamEntry& entry :
         recorder::SplitIntoEntries(std::span(buffer_).subspan(*entry_start_, end - *entry_start_)))
      ready_.push_back(std::move(entry));
  }
  entry_start_.reset();
  entry_has_slices_ = false;
}

// Keeps what the next entry still needs: from the start code of its first unit, else of the
// unit being read, else the last two bytes (a start code may begin in them).
void EntryReader::DropConsumedBytes() {
  size_t keep = scan_;
  if (unit_payload_) keep = std::min(keep, *unit_payload_ - 3);
  if (entry_start_) keep = std::min(keep, *entry_start_);
  if (keep == 0) return;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keep));
  scan_ -= keep;
  if (unit_payload_) *unit_payload_ -= keep;
  if (entry_start_) *entry_start_ -= keep;
}

std::optional<LoadedStream> LoadStream(const std::string& path, std::string* error) {
  std::shared_ptr<const InputFile> file = InputFile::Open(path, error);
  if (!file) return std::nullopt;
  EntryReader reader(file, file->Size());
  LoadedStream stream;
  while (std::optional<recorder::StreamEntry> entry = reader.Next()) {
    stream.key_entries += entry->key ? 1 : 0;
    stream.largest_entry = std::max(stream.largest_entry, entry->bytes.size());
    stream.entries.push_back(std::move(*entry));
  }
  if (!reader.Failure().empty()) {
    *error = "cannot read " + path + ": " + reader.Failure();
    return std::nullopt;
  }
  if (stream.entries.empty()) {
    *error = path + " holds no H.264 picture (an Annex B stream with start codes is expected)";
    return std::nullopt;
  }
  return stream;
}

std::span<const uint8_t> AudioReader::Next(size_t bytes) {
  const uint64_t left = file_->Size() - std::min(read_, file_->Size());
  chunk_.resize(static_cast<size_t>(std::min<uint64_t>(bytes, left)));
  if (chunk_.empty() || !failure_.empty()) return {};
  const std::optional<size_t> got = file_->Read(read_, chunk_, &failure_);
  if (got && *got < chunk_.size()) failure_ = BecameShorter(file_->Size(), read_ + *got);
  if (!failure_.empty()) return {};
  read_ += *got;
  return chunk_;
}

std::shared_ptr<const InputFile> OpenAudio(const std::string& path, std::string* error) {
  std::shared_ptr<const InputFile> file = InputFile::Open(path, error);
  if (!file) return nullptr;
  if (file->Size() == 0) {
    *error = path + " is empty";
    return nullptr;
  }
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(file->Size(), kAudioHeadBytes)));
  const std::optional<size_t> got = file->Read(0, head, error);
  if (!got) {
    *error = "cannot read " + path + ": " + *error;
    return nullptr;
  }
  head.resize(*got);
  // A stream named after --audio by mistake holds no audio to convert.
  if (IsH264Stream(head)) {
    *error = path + " is an H.264 video stream; --audio takes raw G.711 mu-law audio (16 kHz, mono, no header). " +
             "Streams to play are named without an option: vxhost play [--audio FILE] STREAM...";
    return nullptr;
  }
  if (const std::string kind = EncodedAudioKind(head); !kind.empty()) {
    *error = path + " is " + kind + "; --audio takes raw G.711 mu-law audio (16 kHz, mono, no header). " +
             "Make it with: ffmpeg -i " + ShellQuoted(path) + " -ar 16000 -ac 1 -f mulaw audio.ulaw";
    return nullptr;
  }
  return file;
}

}  // namespace vxhost
