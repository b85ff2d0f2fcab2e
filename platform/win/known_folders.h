// The user's and the machine's well-known folders.
//
// Where they are here (paths are handed back in the system's form, with '\' separators, see
// system_path.h; no trailing separator):
//   Documents, Pictures, Videos, Music, Desktop, Downloads: the XDG user directory (from
//     $XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs), else $HOME;
//   LocalAppData, LocalAppDataLow, RoamingAppData: $XDG_DATA_HOME, else $HOME/.local/share;
//   ProgramData (common application data): the same user data folder, since a user-level
//     program cannot write a machine-wide one;
//   Profile: $HOME.
// The folders are reported whether or not they exist (flag KF_FLAG_CREATE creates them).
#pragma once
#include "platform/win/types.h"

// 16-byte folder identifiers, laid out like any other GUID.
struct KNOWNFOLDERID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;

extern const KNOWNFOLDERID FOLDERID_Documents;
extern const KNOWNFOLDERID FOLDERID_Pictures;
extern const KNOWNFOLDERID FOLDERID_Videos;
extern const KNOWNFOLDERID FOLDERID_Music;
extern const KNOWNFOLDERID FOLDERID_Desktop;
extern const KNOWNFOLDERID FOLDERID_Downloads;
extern const KNOWNFOLDERID FOLDERID_LocalAppData;
extern const KNOWNFOLDERID FOLDERID_LocalAppDataLow;
extern const KNOWNFOLDERID FOLDERID_RoamingAppData;
extern const KNOWNFOLDERID FOLDERID_ProgramData;
extern const KNOWNFOLDERID FOLDERID_Profile;

#define KF_FLAG_CREATE 0x00008000u

// CSIDL numbers for SHGetFolderPathW (CSIDL_FLAG_CREATE may be or-ed in).
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS 0x0005
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_MYVIDEO 0x000E
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0u

// On success *path is a NUL-terminated string allocated with malloc: free it with free() (the
// task allocator of platform/com, CoTaskMemFree, must be free()-compatible). On failure *path
// is null and the result is E_INVALIDARG (unknown folder) or E_FAIL.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path);
// Writes at most MAX_PATH characters with the terminator; a longer folder path fails (E_FAIL)
// rather than being cut.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
