// The registry: hierarchical keys with a default and named REG_SZ / REG_DWORD values, kept in
// one file per hive under a root folder (VIDRACK_REGISTRY_ROOT, else
// $XDG_DATA_HOME/vidrack/registry, else ~/.local/share/vidrack/registry).
//
// Every call looks at the hive file under a file lock (parsing it again only when it changed),
// and every change rewrites it atomically (temp file, then rename), so separate modules and
// processes always agree. A hive file that does not parse whole is never written over: changes
// to it fail with ERROR_BADDB and the file stays as it is.
// HKEY_CLASSES_ROOT is a view: reads take the per-user classes (HKCU\Software\Classes) over the
// machine classes (HKLM\Software\Classes); writes go to the machine classes unless per-user
// registration is active for the process, which maps the whole view to the per-user classes.
//
// Names and string data are UTF-8 here. REG_SZ data is the text with its terminating zero;
// REG_DWORD data is four little-endian bytes. Key and value names compare without case.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/win/last_error.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

// Result codes: the platform's error numbers (shared with the window and file layer, which
// defines most of them); the registry's own ones are added here in the same form.
#ifndef ERROR_OUTOFMEMORY
#define ERROR_OUTOFMEMORY 14u
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234u
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259u
#endif
#ifndef ERROR_BADDB
#define ERROR_BADDB 1009u
#endif
#ifndef ERROR_CANTREAD
#define ERROR_CANTREAD 1012u
#endif
#ifndef ERROR_CANTWRITE
#define ERROR_CANTWRITE 1013u
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018u
#endif

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// subkey NULL or "" opens the key itself again. The access mask and options are accepted
// and not enforced.
LONG RegCreateKeyEx(HKEY key, const char* subkey, DWORD reserved, char* class_name, DWORD options,
                    REGSAM sam, void* security, HKEY* result, DWORD* disposition);
LONG RegOpenKeyEx(HKEY key, const char* subkey, DWORD options, REGSAM sam, HKEY* result);
LONG RegCloseKey(HKEY key);
// name NULL or "" is the default value.
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD size);
// With data NULL, only the type and the size are reported; a short buffer gives ERROR_MORE_DATA
// with *size set to the size needed.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* size);
LONG RegDeleteValue(HKEY key, const char* name);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKey(HKEY key, const char* subkey);
// Deletes a key and everything below it; subkey NULL deletes what is below key only.
LONG RegDeleteTree(HKEY key, const char* subkey);
// The name of the index-th subkey (sorted without case); ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD name_size);
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* size);
LONG RegQueryInfoKey(HKEY key, DWORD* subkeys, DWORD* values);

namespace com {

// Per-user registration for this process: HKEY_CLASSES_ROOT maps to HKCU\Software\Classes.
void SetPerUserRegistration(bool per_user);
bool IsPerUserRegistration();

class PerUserRegistrationScope {
 public:
  explicit PerUserRegistrationScope(bool per_user)
      : previous_(IsPerUserRegistration()) {
    SetPerUserRegistration(per_user);
  }
  ~PerUserRegistrationScope() { SetPerUserRegistration(previous_); }
  PerUserRegistrationScope(const PerUserRegistrationScope&) = delete;
  PerUserRegistrationScope& operator=(const PerUserRegistrationScope&) = delete;

 private:
  bool previous_;
};

// Makes the registry calls of the calling thread, from construction until Commit (or the
// destructor), one change: both hives are held for writing throughout, so other threads and
// processes wait, and the changes are written together at the end. Others see all of them or
// none, and nothing of theirs comes between (a registration that deletes a key and builds it
// again is never seen half done, nor undone by another one in the middle). Transactions nest;
// only the outermost one holds and writes. A hive that cannot be held for writing (its folder
// cannot be made) is left to each call, which reports the failure as before.
class RegistryTransaction {
 public:
  RegistryTransaction();
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  // Ends the transaction and writes its changes: ERROR_SUCCESS, or the first failed write's
  // error (the changes of that hive are lost). Later calls return the same.
  LONG Commit();

 private:
  bool committed_ = false;
  LONG result_ = ERROR_SUCCESS;
};

// The folder the hive files live in, as chosen now from the environment.
std::string RegistryRootFolder();

// How many times this process has parsed a hive file: the parsed tree is kept between calls
// and read again only when the file changed.
size_t RegistryFileParses();

// Convenience reads: the string or number of a value under root\path, if present.
std::optional<std::string> RegGetString(HKEY root, const std::string& path,
                                        const std::string& name = "");
std::optional<DWORD> RegGetDword(HKEY root, const std::string& path,
                                 const std::string& name = "");
bool RegKeyExists(HKEY root, const std::string& path);
LONG RegSetString(HKEY root, const std::string& path, const std::string& name,
                  const std::string& value);

// Every key and value below root\path as sorted text lines, one per key ("Key\Sub") and one
// per value ("Key\Sub|name=s:text" or "|name=d:123"; the default value's name is "@").
std::vector<std::string> RegDumpTree(HKEY root, const std::string& path);

}  // namespace com
