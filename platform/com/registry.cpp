#include "platform/com/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>

#include "platform/com/registry_file.h"
#include "platform/com/text.h"

namespace {

constexpr const char* kClassesPrefix = "Software\\Classes";

constexpr size_t kTempSuffixLength = 6;  // the random part mkstemp fills in

std::atomic<bool> g_per_user{false};
std::atomic<size_t> g_file_parses{0};

using com::hive::CreateNode;
using com::hive::FindNode;
using com::hive::JoinPath;
using com::hive::Node;
using com::hive::SplitPath;
using com::hive::Value;

// Splits "a\b\c" into parent "a\b" and leaf "c".
std::pair<std::string, std::string> SplitLeaf(const std::string& path) {
  auto parts = SplitPath(path);
  if (parts.empty()) return {"", ""};
  std::string leaf = parts.back();
  parts.pop_back();
  std::string parent;
  for (const auto& p : parts) parent = JoinPath(parent, p);
  return {parent, leaf};
}

// ---------------------------------------------------------------------------------------
// Access to a hive: lock, load, run, save when changed.

enum class Hive { LocalMachine, CurrentUser };

const char* HiveFileName(Hive hive) {
  return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

bool MakeFolders(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// When and what a hive file was at the moment it was parsed. Every save also counts up a
// generation number kept in the lock file, so that a rewrite is seen even when the new file
// happens to get the old one's inode, size and (coarse) times.
struct FileStamp {
  uint64_t generation = 0;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& other) const {
    return generation == other.generation && exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

uint64_t ReadGeneration(int lock_fd) {
  uint64_t generation = 0;
  if (lock_fd < 0 || pread(lock_fd, &generation, sizeof generation, 0) != sizeof generation) return 0;
  return generation;
}

// Whether the file could be stamped: false when it exists but cannot be looked at.
bool StampFile(const std::string& path, int lock_fd, FileStamp* stamp) {
  struct stat info {};
  *stamp = FileStamp{};
  stamp->generation = ReadGeneration(lock_fd);
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT;
  stamp->exists = true;
  stamp->device = info.st_dev;
  stamp->inode = info.st_ino;
  stamp->size = info.st_size;
  stamp->modified = info.st_mtim;
  stamp->changed = info.st_ctim;
  return true;
}

// The parsed tree of one hive file, kept between calls and parsed again only when the file's
// stamp differs. The mutex is held by the HiveFile using it, for the whole call.
struct HiveCache {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  FileStamp stamp;
  com::hive::ParseResult result = com::hive::ParseResult::Intact;
  std::unique_ptr<Node> root;
};

HiveCache& CacheOf(Hive hive) {
  static HiveCache caches[2];
  return caches[hive == Hive::LocalMachine ? 0 : 1];
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return false;
  *text = std::move(bytes).str();
  return true;
}

// Temporary files are made only under the exclusive lock, so whoever holds it finds only
// those of writers that died between writing and renaming.
void RemoveStaleTemporaries(const std::string& folder, const std::string& file_name) {
  const std::string prefix = file_name + ".";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + kTempSuffixLength && name.substr(0, prefix.size()) == prefix)
      unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// The file lock of a hive for one call or one transaction, and the hive's tree, parsed afresh
// only when the file changed since the last look. Whoever makes one holds the cache's mutex.
class HiveSession {
 public:
  HiveSession(Hive hive, bool write) : write_(write), cache_(CacheOf(hive)) {
    folder_ = com::RegistryRootFolder();
    file_name_ = std::string(HiveFileName(hive)) + ".reg";
    path_ = folder_ + "/" + file_name_;
    if (write && !MakeFolders(folder_)) return;
    std::string lock_path = folder_ + "/" + HiveFileName(hive) + ".lock";
    lock_fd_ = open(lock_path.c_str(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
    if (lock_fd_ >= 0) {
      while (flock(lock_fd_, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    } else if (write) {
      return;
    }
    ready_ = Load();
  }
  ~HiveSession() {
    if (lock_fd_ >= 0) close(lock_fd_);
  }
  HiveSession(const HiveSession&) = delete;
  HiveSession& operator=(const HiveSession&) = delete;

  bool ready() const { return ready_; }
  Node& root() { return *cache_.root; }

  // Writes the whole hive to a temporary file and renames it over the old one. A file that
  // did not parse is left as it is: saving the tree read from it would lose what it holds.
  LONG Save() {
    const LONG check = CheckSavable();
    cache_.valid = false;  // the tree now holds the change; it is kept only once it is on disk
    if (check != ERROR_SUCCESS) return check;
    RemoveStaleTemporaries(folder_, file_name_);
    std::string temp = path_ + "." + std::string(kTempSuffixLength, 'X');
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return ERROR_CANTWRITE;
    const std::string text = com::hive::FormatHive(*cache_.root);
    bool ok = true;
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    fchmod(fd, 0644);
    if (close(fd) != 0) ok = false;
    if (!ok || rename(name.data(), path_.c_str()) != 0) {
      unlink(name.data());
      return ERROR_CANTWRITE;
    }
    const uint64_t generation = ReadGeneration(lock_fd_) + 1;
    if (pwrite(lock_fd_, &generation, sizeof generation, 0) == sizeof generation)
      cache_.valid = StampFile(path_, lock_fd_, &cache_.stamp);
    return ERROR_SUCCESS;
  }

  // Whether Save could write the tree: ERROR_BADDB for a file that did not parse.
  LONG CheckSavable() const {
    if (!write_ || !ready_) return ERROR_CANTWRITE;
    if (cache_.result != com::hive::ParseResult::Intact) return ERROR_BADDB;
    return ERROR_SUCCESS;
  }

  // A change that was not saved must not stay in the kept tree.
  void Forget() { cache_.valid = false; }

 private:
  // Brings the kept tree up to date with the file; false when the file cannot be read.
  bool Load() {
    FileStamp stamp;
    if (!StampFile(path_, lock_fd_, &stamp)) return Refuse();
    if (cache_.valid && cache_.path == path_ && cache_.stamp == stamp) return true;
    std::string text;
    if (stamp.exists && !ReadWholeFile(path_, &text)) return Refuse();
    cache_.root = std::make_unique<Node>();
    cache_.result = com::hive::ParseHive(text, *cache_.root);
    g_file_parses.fetch_add(1);
    cache_.path = path_;
    cache_.stamp = stamp;
    cache_.valid = true;
    return true;
  }

  // An unreadable file reads as empty and is never written over.
  bool Refuse() {
    cache_.valid = false;
    cache_.root = std::make_unique<Node>();
    cache_.result = com::hive::ParseResult::Damaged;
    return !write_;
  }

  bool write_;
  bool ready_ = false;
  int lock_fd_ = -1;
  HiveCache& cache_;
  std::string folder_;
  std::string file_name_;
  std::string path_;
};

// A transaction's hold on one hive: the cache's mutex and the file lock for writing, taken
// at its start and given back once its changes are written.
struct HeldHive {
  std::unique_lock<std::mutex> hold;
  std::optional<HiveSession> session;
  bool changed = false;  // a change to write at the end
  bool refused = false;  // a change that cannot be written stays in the tree until the end
};

// The transaction running on this thread: how deeply nested, and the hives it holds.
struct ThreadTransaction {
  int depth = 0;
  std::optional<HeldHive> hives[2];
};

thread_local ThreadTransaction t_transaction;

size_t HiveIndex(Hive hive) { return hive == Hive::LocalMachine ? 0 : 1; }

HeldHive* HeldByTransaction(Hive hive) {
  if (t_transaction.depth == 0) return nullptr;
  std::optional<HeldHive>& held = t_transaction.hives[HiveIndex(hive)];
  return held ? &*held : nullptr;
}

// One call's access to a hive: inside a transaction of this thread, the tree the transaction
// holds (its changes are written when it ends); otherwise the process lock and the file lock
// for the call's duration.
class HiveFile {
 public:
  HiveFile(Hive hive, bool write) : held_(HeldByTransaction(hive)) {
    if (held_) return;
    hold_ = std::unique_lock<std::mutex>(CacheOf(hive).mutex);
    own_.emplace(hive, write);
  }

  bool ready() const { return session().ready(); }
  Node& root() { return session().root(); }

  LONG Save() {
    if (!held_) return own_->Save();
    const LONG check = held_->session->CheckSavable();
    (check == ERROR_SUCCESS ? held_->changed : held_->refused) = true;
    return check;
  }

  // A held tree keeps the transaction's earlier changes: a failing change never touched it
  // (each checks before it changes anything).
  void Forget() {
    if (!held_) own_->Forget();
  }

 private:
  HiveSession& session() const { return held_ ? *held_->session : *own_; }

  HeldHive* held_;
  std::unique_lock<std::mutex> hold_;
  mutable std::optional<HiveSession> own_;
};

// ---------------------------------------------------------------------------------------
// Handles: a predefined root or an opened key (root plus path).

}  // namespace

struct HKEY__ {
  enum class Root { ClassesRoot, CurrentUser, LocalMachine };
  Root root;
  std::string path;
};

namespace {

using Root = HKEY__::Root;

bool DecodeRoot(HKEY key, Root* root, std::string* path) {
  auto value = reinterpret_cast<uintptr_t>(key);
  if (value == 0x80000000u) {
    *root = Root::ClassesRoot;
    path->clear();
  } else if (value == 0x80000001u) {
    *root = Root::CurrentUser;
    path->clear();
  } else if (value == 0x80000002u) {
    *root = Root::LocalMachine;
    path->clear();
  } else if (key) {
    *root = key->root;
    *path = key->path;
  } else {
    return false;
  }
  return true;
}

struct Location {
  Hive hive;
  std::string path;
};

// Where reads of (root, path) look, in order of precedence.
std::vector<Location> ReadLocations(Root root, const std::string& path) {
  switch (root) {
    case Root::CurrentUser: return {{Hive::CurrentUser, path}};
    case Root::LocalMachine: return {{Hive::LocalMachine, path}};
    case Root::ClassesRoot: {
      std::string full = JoinPath(kClassesPrefix, path);
      if (g_per_user) return {{Hive::CurrentUser, full}};
      return {{Hive::CurrentUser, full}, {Hive::LocalMachine, full}};
    }
  }
  return {};
}

// Where writes to (root, path) go.
Location WriteLocation(Root root, const std::string& path) {
  switch (root) {
    case Root::CurrentUser: return {Hive::CurrentUser, path};
    case Root::LocalMachine: return {Hive::LocalMachine, path};
    case Root::ClassesRoot: break;
  }
  return {g_per_user ? Hive::CurrentUser : Hive::LocalMachine, JoinPath(kClassesPrefix, path)};
}

bool Exists(Root root, const std::string& path) {
  if (root == Root::ClassesRoot && path.empty()) return true;
  if (root != Root::ClassesRoot && path.empty()) return true;
  for (const auto& loc : ReadLocations(root, path)) {
    HiveFile hive(loc.hive, false);
    if (FindNode(hive.root(), loc.path)) return true;
  }
  return false;
}

// Runs f(node) on the write location's node of (root, path), saving when f reports a change.
template <class F>
LONG ModifyKey(Root root, const std::string& path, F f) {
  Location loc = WriteLocation(root, path);
  HiveFile hive(loc.hive, true);
  if (!hive.ready()) return ERROR_CANTWRITE;
  if (SplitPath(loc.path).size() > com::hive::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  bool changed = false;
  LONG result = f(hive.root(), loc.path, &changed);
  if (result == ERROR_SUCCESS && changed) return hive.Save();
  if (result != ERROR_SUCCESS) hive.Forget();
  return result;
}

// The first value named name found in the read locations of (root, path).
LONG FindValue(Root root, const std::string& path, const std::string& name, Value* out) {
  bool any_key = false;
  for (const auto& loc : ReadLocations(root, path)) {
    HiveFile hive(loc.hive, false);
    Node* node = FindNode(hive.root(), loc.path);
    if (!node) continue;
    any_key = true;
    auto it = node->values.find(name);
    if (it != node->values.end()) {
      *out = it->second;
      return ERROR_SUCCESS;
    }
  }
  return any_key || Exists(root, path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// The merged view of one key: subkey names and values, each name once, user classes first.
struct KeyView {
  std::map<std::string, std::string, com::LessNoCase> subkeys;  // name -> name
  std::map<std::string, Value, com::LessNoCase> values;
};

bool ReadView(Root root, const std::string& path, KeyView* view) {
  bool found = path.empty();
  for (const auto& loc : ReadLocations(root, path)) {
    HiveFile hive(loc.hive, false);
    Node* node = FindNode(hive.root(), loc.path);
    if (!node) continue;
    found = true;
    for (const auto& [name, child] : node->children) view->subkeys.emplace(name, child->name);
    for (const auto& [name, value] : node->values) view->values.emplace(name, value);
  }
  return found;
}

HKEY NewHandle(Root root, std::string path) {
  return new (std::nothrow) HKEY__{root, std::move(path)};
}

bool IsPredefined(HKEY key) {
  auto value = reinterpret_cast<uintptr_t>(key);
  return value >= 0x80000000u && value <= 0x80000002u;
}

}  // namespace

// -----------------------------------------------------------------------------------------

LONG RegCreateKeyEx(HKEY key, const char* subkey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                    DWORD* disposition) {
  Root root;
  std::string base;
  if (!result || !DecodeRoot(key, &root, &base)) return ERROR_INVALID_HANDLE;
  std::string path = JoinPath(base, subkey ? subkey : "");
  bool existed = Exists(root, path);
  LONG r = ModifyKey(root, path, [&](Node& tree, const std::string& p, bool* changed) {
    if (p.empty()) return ERROR_SUCCESS;
    CreateNode(tree, p, changed);
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  *result = NewHandle(root, path);
  if (!*result) return ERROR_OUTOFMEMORY;
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY key, const char* subkey, DWORD, REGSAM, HKEY* result) {
  Root root;
  std::string base;
  if (!result || !DecodeRoot(key, &root, &base)) return ERROR_INVALID_HANDLE;
  std::string path = JoinPath(base, subkey ? subkey : "");
  if (!Exists(root, path)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(root, path);
  return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LONG RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (!IsPredefined(key)) delete key;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  Root root;
  std::string path;
  if (!DecodeRoot(key, &root, &path)) return ERROR_INVALID_HANDLE;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  Value v;
  v.name = name ? name : "";
  v.type = type;
  if (type == REG_DWORD) {
    if (size != 4) return ERROR_INVALID_PARAMETER;
    v.data.assign(reinterpret_cast<const char*>(data), 4);
  } else if (type == REG_SZ) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));  // up to the terminator, if any
    v.data = text;
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  if (!Exists(root, path)) return ERROR_KEY_DELETED;
  return ModifyKey(root, path, [&](Node& tree, const std::string& p, bool* changed) {
    Node* node = CreateNode(tree, p, changed);  // a merged key may exist only in the other hive
    std::string value_name = v.name;
    node->values[value_name] = v;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  Root root;
  std::string path;
  if (!DecodeRoot(key, &root, &path)) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Value v;
  LONG r = FindValue(root, path, name ? name : "", &v);
  if (r != ERROR_SUCCESS) return r;
  if (type) *type = v.type;
  std::string bytes = v.data;
  if (v.type == REG_SZ) bytes.push_back('\0');
  if (bytes.size() > UINT32_MAX) return ERROR_MORE_DATA;
  DWORD needed = static_cast<DWORD>(bytes.size());
  if (!size) return ERROR_SUCCESS;
  if (data) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), needed);
  }
  *size = needed;
  return ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY key, const char* name) {
  Root root;
  std::string path;
  if (!DecodeRoot(key, &root, &path)) return ERROR_INVALID_HANDLE;
  return ModifyKey(root, path, [&](Node& tree, const std::string& p, bool* changed) {
    Node* node = p.empty() ? &tree : FindNode(tree, p);
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (node->values.erase(name ? name : "") == 0) return ERROR_FILE_NOT_FOUND;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {

LONG DeleteKeyAt(HKEY key, const char* subkey, bool whole_tree) {
  Root root;
  std::string base;
  if (!DecodeRoot(key, &root, &base)) return ERROR_INVALID_HANDLE;
  std::string path = JoinPath(base, subkey ? subkey : "");
  bool children_only = whole_tree && (!subkey || !*subkey);
  if (!children_only && SplitPath(path).empty()) return ERROR_ACCESS_DENIED;  // never a root
  return ModifyKey(root, path, [&](Node& tree, const std::string& p, bool* changed) {
    Node* node = p.empty() ? &tree : FindNode(tree, p);
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (children_only) {
      *changed = !node->children.empty() || !node->values.empty();
      node->children.clear();
      node->values.clear();
      return ERROR_SUCCESS;
    }
    if (!whole_tree && !node->children.empty()) return ERROR_ACCESS_DENIED;
    auto [parent_path, leaf] = SplitLeaf(p);
    Node* parent = parent_path.empty() ? &tree : FindNode(tree, parent_path);
    if (!parent) return ERROR_FILE_NOT_FOUND;
    parent->children.erase(leaf);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegDeleteKey(HKEY key, const char* subkey) {
  if (!subkey || !*subkey) return ERROR_INVALID_PARAMETER;
  return DeleteKeyAt(key, subkey, false);
}

LONG RegDeleteTree(HKEY key, const char* subkey) { return DeleteKeyAt(key, subkey, true); }

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD name_size) {
  Root root;
  std::string path;
  if (!DecodeRoot(key, &root, &path)) return ERROR_INVALID_HANDLE;
  KeyView view;
  if (!ReadView(root, path, &view)) return ERROR_KEY_DELETED;
  if (index >= view.subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& found = std::next(view.subkeys.begin(), index)->second;
  if (!name || found.size() + 1 > name_size) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), found.size() + 1);
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD*, DWORD* type,
                  BYTE* data, DWORD* size) {
  Root root;
  std::string path;
  if (!DecodeRoot(key, &root, &path)) return ERROR_INVALID_HANDLE;
  if (!name_size) return ERROR_INVALID_PARAMETER;
  KeyView view;
  if (!ReadView(root, path, &view)) return ERROR_KEY_DELETED;
  if (index >= view.values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = std::next(view.values.begin(), index)->second;
  if (!name || v.name.size() + 1 > *name_size) {
    *name_size = static_cast<DWORD>(v.name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, v.name.c_str(), v.name.size() + 1);
  *name_size = static_cast<DWORD>(v.name.size());
  if (type) *type = v.type;
  std::string bytes = v.data;
  if (v.type == REG_SZ) bytes.push_back('\0');
  if (size) {
    if (data && *size < bytes.size()) {
      *size = static_cast<DWORD>(bytes.size());
      return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, bytes.data(), bytes.size());
    *size = static_cast<DWORD>(bytes.size());
  }
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY key, DWORD* subkeys, DWORD* values) {
  Root root;
  std::string path;
  if (!DecodeRoot(key, &root, &path)) return ERROR_INVALID_HANDLE;
  KeyView view;
  if (!ReadView(root, path, &view)) return ERROR_KEY_DELETED;
  if (subkeys) *subkeys = static_cast<DWORD>(view.subkeys.size());
  if (values) *values = static_cast<DWORD>(view.values.size());
  return ERROR_SUCCESS;
}

namespace com {

// Every holder takes the hives in this one order, so two transactions never wait on each other
// crosswise; single calls hold one hive at a time.
constexpr Hive kHiveOrder[] = {Hive::CurrentUser, Hive::LocalMachine};

RegistryTransaction::RegistryTransaction() {
  if (t_transaction.depth++ > 0) return;
  for (Hive hive : kHiveOrder) {
    std::optional<HeldHive>& held = t_transaction.hives[HiveIndex(hive)];
    held.emplace();
    held->hold = std::unique_lock<std::mutex>(CacheOf(hive).mutex);
    held->session.emplace(hive, true);
    if (!held->session->ready()) held.reset();
  }
}

RegistryTransaction::~RegistryTransaction() { Commit(); }

LONG RegistryTransaction::Commit() {
  if (committed_) return result_;
  committed_ = true;
  if (--t_transaction.depth > 0) return result_;
  for (Hive hive : kHiveOrder) {
    std::optional<HeldHive>& held = t_transaction.hives[HiveIndex(hive)];
    if (held && held->changed) {
      const LONG written = held->session->Save();
      if (result_ == ERROR_SUCCESS) result_ = written;
    }
    if (held && held->refused) held->session->Forget();
    held.reset();
  }
  return result_;
}

void SetPerUserRegistration(bool per_user) { g_per_user = per_user; }
bool IsPerUserRegistration() { return g_per_user; }

size_t RegistryFileParses() { return g_file_parses.load(); }

std::string RegistryRootFolder() {
  if (const char* root = std::getenv("VIDRACK_REGISTRY_ROOT"); root && *root) return root;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else {
    const char* home = std::getenv("HOME");
    data = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return data + "/vidrack/registry";
}

std::optional<std::string> RegGetString(HKEY root, const std::string& path,
                                        const std::string& name) {
  HKEY key;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<std::string> result;
  if (RegQueryValueEx(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    std::string buffer(size, '\0');
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type,
                        reinterpret_cast<BYTE*>(buffer.data()), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      buffer.resize(std::strlen(buffer.c_str()));
      result = buffer;
    }
  }
  RegCloseKey(key);
  return result;
}

std::optional<DWORD> RegGetDword(HKEY root, const std::string& path, const std::string& name) {
  HKEY key;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, value = 0, size = sizeof value;
  LONG r = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return value;
}

bool RegKeyExists(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

LONG RegSetString(HKEY root, const std::string& path, const std::string& name,
                  const std::string& value) {
  HKEY key;
  LONG r = RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (r != ERROR_SUCCESS) return r;
  r = RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                    static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return r;
}

namespace {

void DumpKey(Root root, const std::string& path, const std::string& shown,
             std::vector<std::string>* lines) {
  KeyView view;
  if (!ReadView(root, path, &view)) return;
  lines->push_back(shown);
  for (const auto& [_, v] : view.values) {
    std::string text = shown + "|" + (v.name.empty() ? "@" : v.name) + "=";
    if (v.type == REG_DWORD) {
      uint32_t n;
      std::memcpy(&n, v.data.data(), 4);
      text += "d:" + std::to_string(n);
    } else {
      text += "s:" + v.data;
    }
    lines->push_back(text);
  }
  for (const auto& [_, name] : view.subkeys)
    DumpKey(root, JoinPath(path, name), JoinPath(shown, name), lines);
}

}  // namespace

std::vector<std::string> RegDumpTree(HKEY key, const std::string& path) {
  Root root;
  std::string base;
  std::vector<std::string> lines;
  if (!DecodeRoot(key, &root, &base)) return lines;
  std::string full = JoinPath(base, path);
  if (!Exists(root, full)) return lines;
  DumpKey(root, full, path, &lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace com
