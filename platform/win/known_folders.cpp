/*
 * Maps the shell's folder identifiers and CSIDL numbers to host directories and returns them in
 * the system's path form. FolderOf turns a KNOWNFOLDERID (compared bytewise) or a CSIDL number,
 * with its create flag stripped, into one Folder value. HostFolder resolves that value from the
 * XDG user-dirs file and the HOME and XDG_* variables. ResolveFolder optionally creates each
 * missing directory along the path before converting it. The two public functions differ only in
 * how they hand back the result: a malloc'd copy or a copy into the caller's buffer.
 */
#include "platform/win/known_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win/system_path.h"
#include "platform/win/utf.h"

// Each identifier is matched by all of its bytes in Same, so FolderOf only recognizes these exact
// values.
const KNOWNFOLDERID FOLDERID_Documents{0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
const KNOWNFOLDERID FOLDERID_Pictures{0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};
const KNOWNFOLDERID FOLDERID_Videos{0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}};
const KNOWNFOLDERID FOLDERID_Music{0x4BD8D571, 0x6D19, 0x48D3, {0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43}};
const KNOWNFOLDERID FOLDERID_Desktop{0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
const KNOWNFOLDERID FOLDERID_Downloads{0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
const KNOWNFOLDERID FOLDERID_LocalAppData{0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
const KNOWNFOLDERID FOLDERID_LocalAppDataLow{0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}};
const KNOWNFOLDERID FOLDERID_RoamingAppData{0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
const KNOWNFOLDERID FOLDERID_ProgramData{0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
const KNOWNFOLDERID FOLDERID_Profile{0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};

namespace winplat {
namespace {

constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);

// The sets of inputs both FolderOf overloads reduce to; every application-data kind shares
// kUserData.
enum class Folder { kDocuments, kPictures, kVideos, kMusic, kDesktop, kDownloads, kUserData, kProfile };

// An unset variable and one set to an empty value both come back as an empty string.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string Home() { return Env("HOME"); }

std::string UserDataFolder() {
  std::string data = Env("XDG_DATA_HOME");
  // An unset or empty XDG_DATA_HOME falls back to $HOME/.local/share.
  return data.empty() ? Home() + "/.local/share" : data;
}

// Reads XDG_<key>_DIR from the user-dirs file: a quoted path, "$HOME/..." or absolute.
std::optional<std::string> XdgUserDir(const char* key) {
  // Only the first line that starts with the key is used; a malformed value on it ends the search
  // with nullopt rather than trying later lines, and a missing file reads no lines.
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = Home() + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string prefix = std::string("XDG_") + key + "_DIR=";
  for (std::string line; std::getline(file, line);) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    // With HOME=/home/u, "$HOME/Docs/" becomes "/home/u/Docs/", and the loop below trims it to
    // "/home/u/Docs"; a value that is neither $HOME-based nor absolute is refused.
    if (value.compare(0, 5, "$HOME") == 0) {
      value = Home() + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      return std::nullopt;
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value == Home()) return std::nullopt;  // "$HOME/" means the folder is switched off
    return value;
  }
  return std::nullopt;
}

// Any failure of the user-dirs lookup, including a switched-off folder, yields $HOME.
std::string UserDirOrHome(const char* key) { return XdgUserDir(key).value_or(Home()); }

std::string HostFolder(Folder folder) {
  switch (folder) {
    case Folder::kDocuments: return UserDirOrHome("DOCUMENTS");
    case Folder::kPictures: return UserDirOrHome("PICTURES");
    case Folder::kVideos: return UserDirOrHome("VIDEOS");
    case Folder::kMusic: return UserDirOrHome("MUSIC");
    case Folder::kDesktop: return UserDirOrHome("DESKTOP");
    case Folder::kDownloads: return UserDirOrHome("DOWNLOAD");
    case Folder::kUserData: return UserDataFolder();
    case Folder::kProfile: return Home();
  }
  return std::string();
}

// Compares all 16 bytes; the four fields fill the struct with no gaps, so no padding bytes are
// compared.
bool Same(REFKNOWNFOLDERID a, REFKNOWNFOLDERID b) { return std::memcmp(&a, &b, sizeof(KNOWNFOLDERID)) == 0; }

std::optional<Folder> FolderOf(REFKNOWNFOLDERID id) {
  if (Same(id, FOLDERID_Documents)) return Folder::kDocuments;
  if (Same(id, FOLDERID_Pictures)) return Folder::kPictures;
  if (Same(id, FOLDERID_Videos)) return Folder::kVideos;
  if (Same(id, FOLDERID_Music)) return Folder::kMusic;
  if (Same(id, FOLDERID_Desktop)) return Folder::kDesktop;
  if (Same(id, FOLDERID_Downloads)) return Folder::kDownloads;
  if (Same(id, FOLDERID_LocalAppData) || Same(id, FOLDERID_LocalAppDataLow) || Same(id, FOLDERID_RoamingAppData) ||
      Same(id, FOLDERID_ProgramData)) {
    return Folder::kUserData;
  }
  if (Same(id, FOLDERID_Profile)) return Folder::kProfile;
  return std::nullopt;
}

// CSIDL_MYDOCUMENTS has the same value as CSIDL_PERSONAL and lands on the same case; numbers not
// listed, Downloads included, have no CSIDL mapping here.
std::optional<Folder> FolderOf(int csidl) {
  switch (csidl) {
    case CSIDL_PERSONAL: return Folder::kDocuments;
    case CSIDL_MYPICTURES: return Folder::kPictures;
    case CSIDL_MYVIDEO: return Folder::kVideos;
    case CSIDL_MYMUSIC: return Folder::kMusic;
    case CSIDL_DESKTOPDIRECTORY: return Folder::kDesktop;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA: return Folder::kUserData;
    case CSIDL_PROFILE: return Folder::kProfile;
    default: return std::nullopt;
  }
}

// The folder in the system's form, created first when asked; empty when there is no $HOME.
std::u16string ResolveFolder(Folder folder, bool create) {
  std::string host = HostFolder(folder);
  // Relative or empty results are refused so the mkdir walk and the conversion only ever see
  // absolute paths.
  if (host.empty() || host[0] != '/') return std::u16string();
  if (create) {
    // Creates every prefix ending at a '/' and then the whole path: "/a/b" calls mkdir("/a") and
    // then mkdir("/a/b"). Starting at 1 skips the empty prefix before the root, and mkdir results
    // are not checked, so existing folders do not stop the walk.
    for (size_t i = 1; i <= host.size(); ++i) {
      if (i == host.size() || host[i] == '/') mkdir(host.substr(0, i).c_str(), 0755);
    }
  }
  return HostPathToSystem(host);
}

}  // namespace
}  // namespace winplat

using namespace winplat;

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE /*token*/, PWSTR* path) {
  // Checked before anything is written; from here on *path is null on every failing return.
  if (path == nullptr) return kInvalidArg;
  *path = nullptr;
  auto which = FolderOf(folder);
  if (!which) return kInvalidArg;
  // The create flag is the only flag read; the token is ignored, so every caller gets the current
  // user's folders.
  std::u16string resolved = ResolveFolder(*which, (flags & KF_FLAG_CREATE) != 0);
  if (resolved.empty()) return kFail;
  // The size includes the terminator, and the memcpy below copies it from c_str(); the caller
  // frees this block with free().
  auto* copy = static_cast<WCHAR*>(std::malloc((resolved.size() + 1) * sizeof(WCHAR)));
  // A failed allocation returns its own HRESULT, distinct from the E_FAIL returned for an
  // unresolvable folder.
  if (copy == nullptr) return static_cast<HRESULT>(0x8007000Eu);
  std::memcpy(copy, resolved.c_str(), (resolved.size() + 1) * sizeof(WCHAR));
  *path = copy;
  return kOk;
}

HRESULT SHGetFolderPathW(HWND /*owner*/, int csidl, HANDLE /*token*/, DWORD /*flags*/, LPWSTR path) {
  if (path == nullptr) return kInvalidArg;
  // Cleared first, so every failure after the null check leaves an empty string in the caller's
  // buffer.
  path[0] = u'\0';
  // The create bit is masked off before the lookup and read separately, so CSIDL_PERSONAL |
  // CSIDL_FLAG_CREATE still maps to Documents.
  auto which = FolderOf(csidl & ~CSIDL_FLAG_CREATE);
  if (!which) return kInvalidArg;
  std::u16string resolved = ResolveFolder(*which, (csidl & CSIDL_FLAG_CREATE) != 0);
  // The terminator needs a slot too, so the longest accepted path is MAX_PATH - 1 units.
  if (resolved.empty() || resolved.size() >= MAX_PATH) return kFail;
  std::memcpy(path, resolved.c_str(), (resolved.size() + 1) * sizeof(WCHAR));
  return kOk;
}
