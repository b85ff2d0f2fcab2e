#include "host/vxhost/input_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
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
// Each input is read whole before the play, so a pipe or a device is refused rather than read:
// a pipe without a writer would wait for ever, and a device such as /dev/zero never ends.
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
         ", not a file: vxhost reads each input whole before the play (save it to a file first)";
}

std::optional<std::vector<uint8_t>> ReadInputFile(const std::string& path, std::string* error) {
  if (const std::string why = WhyNotAFile(path); !why.empty()) {
    *error = "cannot read " + path + ": " + why;
    return std::nullopt;
  }
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kLargestInputFile) {
    *error = "cannot read " + path + (ec ? ": " + ec.message() : ": larger than 1 GiB");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<LoadedStream> LoadStream(const std::string& path, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes = ReadInputFile(path, error);
  if (!bytes) return std::nullopt;
  LoadedStream stream;
  stream.entries = recorder::SplitIntoEntries(*bytes);
  if (stream.entries.empty()) {
    *error = path + " holds no H.264 picture (an Annex B stream with start codes is expected)";
    return std::nullopt;
  }
  for (const recorder::StreamEntry& entry : stream.entries) {
    stream.key_entries += entry.key ? 1 : 0;
    stream.largest_entry = std::max(stream.largest_entry, entry.bytes.size());
  }
  return stream;
}

std::optional<std::vector<uint8_t>> LoadAudio(const std::string& path, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes = ReadInputFile(path, error);
  if (!bytes) return std::nullopt;
  if (bytes->empty()) {
    *error = path + " is empty";
    return std::nullopt;
  }
  // A stream named after --audio by mistake holds no audio to convert.
  if (IsH264Stream(*bytes)) {
    *error = path + " is an H.264 video stream; --audio takes raw G.711 mu-law audio (16 kHz, mono, no header). " +
             "Streams to play are named without an option: vxhost play [--audio FILE] STREAM...";
    return std::nullopt;
  }
  if (const std::string kind = EncodedAudioKind(*bytes); !kind.empty()) {
    *error = path + " is " + kind + "; --audio takes raw G.711 mu-law audio (16 kHz, mono, no header). " +
             "Make it with: ffmpeg -i " + ShellQuoted(path) + " -ar 16000 -ac 1 -f mulaw audio.ulaw";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace vxhost
