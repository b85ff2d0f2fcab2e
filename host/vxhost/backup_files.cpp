/*
 * Plans the names of a backup's AVI and SAMI files and later inspects what reached the disk.
 * PlanBackupFiles checks the folder's length in its system form, then builds each channel's base
 * path with CameraBasePath and converts the results back to host paths. HeldOpenByThisProcess
 * matches device and inode pairs of the entries in /proc/self/fd against the given paths.
 * IsCompleteAvi, MoviStart and PicturesInAvi walk RIFF chunks using the shared ChunkAt, AfterChunk
 * and Le32 helpers. IsCompleteSami looks only at the end of the text.
 */
#include "host/vxhost/backup_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "platform/win/system_path.h"
#include "platform/win/utf.h"
#include "videoctrl/backup/backup_file_name.h"

namespace vxhost {

namespace fs = std::filesystem;

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

// stat follows symbolic links, so an entry of /proc/self/fd yields the file it refers to, and two
// spellings of one file give the same pair.
std::optional<FileIdentity> IdentityOf(const fs::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

constexpr size_t kCameraNameCharacters = 32;

// A unit in this range after a high surrogate completes a pair, so it must stay with it.
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The first `characters` characters of `text`; a surrogate pair is one character.
std::u16string FirstCharacters(std::u16string text, size_t characters) {
  // Each step keeps one unit, plus a following low surrogate. For u"a\xD83D\xDE00b" and 2
  // characters: units 1, then 3, giving "a" and the whole pair.
  size_t units = 0;
  for (size_t kept = 0; units < text.size() && kept < characters; ++kept) {
    ++units;
    if (units < text.size() && IsLowSurrogate(text[units])) ++units;
  }
  text.resize(units);
  return text;
}

// RIFF stores sizes little-endian: the bytes 10 00 00 00 give 16.
uint32_t Le32(const unsigned char* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// A chunk's header: its four-character code and the size of its data.
struct ChunkHeader {
  std::string id;
  uint32_t size = 0;
};

// Empty when the seek or the 8-byte read fails, as at or past the file's end; on success the read
// position is just past the header.
std::optional<ChunkHeader> ChunkAt(std::ifstream& file, uintmax_t at) {
  unsigned char header[8];
  if (!file.seekg(static_cast<std::streamoff>(at)) || !file.read(reinterpret_cast<char*>(header), sizeof header))
    return std::nullopt;
  return ChunkHeader{std::string(reinterpret_cast<char*>(header), 4), Le32(header + 4)};
}

// RIFF pads odd-sized data to an even length: a 5-byte chunk at 100 is followed by the next at 100
// + 8 + 5 + 1 = 114.
uintmax_t AfterChunk(uintmax_t at, uint32_t size) { return at + 8 + size + (size & 1); }

// Where the chunks of the movi list begin; empty when the file has none.
std::optional<uintmax_t> MoviStart(std::ifstream& file, uintmax_t size) {
  // Starts past "RIFF", its size and the form type. 12 bytes are needed for a list's header and
  // its type, which is read straight after the header.
  for (uintmax_t at = 12; at + 12 <= size;) {
    const std::optional<ChunkHeader> chunk = ChunkAt(file, at);
    if (!chunk) return std::nullopt;
    char list_type[4];
    if (chunk->id == "LIST" && file.read(list_type, sizeof list_type) && std::string(list_type, 4) == "movi")
      return at + 12;
    at = AfterChunk(at, chunk->size);
  }
  return std::nullopt;
}

// The video chunk of the file's stream 0 ("00db"), or an audio chunk ("0Nwb").
bool IsVideoChunk(const std::string& id) { return id == "00db"; }
// Any character is accepted in the second place.
bool IsAudioChunk(const std::string& id) { return id.size() == 4 && id[0] == '0' && id.compare(2, 2, "wb") == 0; }

}  // namespace

std::string CameraNameFor(const std::string& stream_path) {
  // The stem is cleaned and cut in UTF-16, where a surrogate pair counts as one of the 32
  // characters, and is then narrowed back.
  const std::u16string stem = winplat::Widen(fs::path(stream_path).stem().string());
  return winplat::Narrow(FirstCharacters(SafeNameComponent(stem), kCameraNameCharacters));
}

std::optional<std::vector<ChannelFiles>> PlanBackupFiles(const std::string& folder,
                                                         const std::vector<std::string>& cameras, std::string* error) {
  const std::u16string system_folder = winplat::HostPathToSystem(folder);
  // The limit is counted in units of the system path, the form the folder is given to the control
  // in.
  if (system_folder.size() > kBackupPathUnitsMax) {
    *error = "cannot back up into " + folder + ": its path has " + std::to_string(system_folder.size()) +
             " characters, and the video control takes at most " + std::to_string(kBackupPathUnitsMax);
    return std::nullopt;
  }
  std::vector<ChannelFiles> plan;
  for (size_t ch = 0; ch < cameras.size(); ++ch) {
    const std::u16string camera = winplat::Widen(cameras[ch]);
    const std::u16string base = CameraBasePath(system_folder, static_cast<int>(ch), camera);
    ChannelFiles files;
    files.avi = winplat::SystemPathToHost(base + u"avi");
    files.sami = winplat::SystemPathToHost(base + u"smi");
    // CameraBasePath ended the base without the whole "_<camera>.", so it shortened or dropped the
    // name.
    files.name_cut = !base.ends_with(u"_" + camera + u".");
    // Nothing of the name is left after the folder and its separator: "\CHnn_." or "\CHnn.".
    constexpr size_t kChannelWithoutName = std::u16string_view(u"\\CH01_.").size();
    // kChannelWithoutName is 7 units. With a folder of 252 units and a base of 259, no character
    // of the name remains.
    files.name_left_out = files.name_cut && base.size() <= system_folder.size() + kChannelWithoutName;
    plan.push_back(std::move(files));
  }
  return plan;
}

std::vector<fs::path> HeldOpenByThisProcess(const std::vector<fs::path>& paths) {
  std::set<FileIdentity> open;
  std::error_code ec;
  // When /proc/self/fd cannot be read, ec is set and the loop sees no entries, so no path is
  // reported held.
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec))
    if (const std::optional<FileIdentity> id = IdentityOf(fd.path())) open.insert(*id);
  std::vector<fs::path> held;
  for (const fs::path& path : paths)
    if (const std::optional<FileIdentity> id = IdentityOf(path); id && open.count(*id)) held.push_back(path);
  return held;
}

bool IsCompleteAvi(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  unsigned char header[12];
  if (ec || !file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  // The RIFF size plus its own 8 header bytes must equal the file size exactly.
  if (std::string(reinterpret_cast<char*>(header), 4) != "RIFF" || Le32(header + 4) + uintmax_t{8} != size ||
      std::string(reinterpret_cast<char*>(header + 8), 4) != "AVI ")
    return false;
  // The top-level chunks run to the end of the file; the index is one of them.
  bool indexed = false;
  uintmax_t at = sizeof header;
  while (at + 8 <= size) {
    unsigned char chunk[8];
    if (!file.seekg(static_cast<std::streamoff>(at)) || !file.read(reinterpret_cast<char*>(chunk), sizeof chunk))
      return false;
    indexed = indexed || std::string(reinterpret_cast<char*>(chunk), 4) == "idx1";
    // Summed in uintmax_t, so a size near 4 GiB cannot wrap.
    at += 8 + uintmax_t{Le32(chunk + 4)} + (Le32(chunk + 4) & 1);
  }
  // The walk must land exactly on the end; a chunk claiming more than remains carries `at` past
  // it.
  return indexed && at == size;
}

size_t PicturesInAvi(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || !file) return 0;
  const std::optional<uintmax_t> movi = MoviStart(file, size);
  if (!movi) return 0;
  size_t pictures = 0;
  // What follows the last whole chunk (a cut chunk, the index, bytes of a write that failed
  // partway) ends the count.
  for (uintmax_t at = *movi; at + 8 <= size;) {
    const std::optional<ChunkHeader> chunk = ChunkAt(file, at);
    // The pad byte is not required, so a last odd-sized chunk cut before its pad still counts.
    if (!chunk || at + 8 + chunk->size > size) break;
    if (IsVideoChunk(chunk->id)) {
      pictures += chunk->size > 0 ? 1 : 0;
    } else if (!IsAudioChunk(chunk->id)) {
      // Any other chunk, such as idx1 or stray bytes read as a header, ends the count.
      break;
    }
    at = AfterChunk(at, chunk->size);
  }
  return pictures;
}

bool IsCompleteSami(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing file reads as empty and is therefore incomplete.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.ends_with("</SAMI>");
}

}  // namespace vxhost
