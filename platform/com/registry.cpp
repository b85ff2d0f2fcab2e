#include "platform/com/registry.h"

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
#include <new>
#include <sstream>

#include "platform/com/text.h"

namespace {

constexpr const char* kClassesPrefix = "Software\\Classes";
constexpr const char* kFileHeader = "vidrack-registry 1";

std::atomic<bool> g_per_user{false};

// ---------------------------------------------------------------------------------------
// In-memory form of one hive file, built afresh for each call.

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;  // raw bytes: REG_SZ holds the text without terminator
};

struct Node {
  std::string name;
  std::map<std::string, Value, com::LessNoCase> values;
  std::map<std::string, std::unique_ptr<Node>, com::LessNoCase> children;
};

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\\" + b;
}

Node* FindNode(Node& root, const std::string& path) {
  Node* node = &root;
  for (const auto& part : SplitPath(path)) {
    auto it = node->children.find(part);
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

Node* CreateNode(Node& root, const std::string& path, bool* created) {
  Node* node = &root;
  *created = false;
  for (const auto& part : SplitPath(path)) {
    auto& slot = node->children[part];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = part;
      *created = true;
    }
    node = slot.get();
  }
  return node;
}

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
// The hive file: a header line, then per key "K :path" followed by "V type :name :data" lines.
// Fields start with ':' so that an empty one stays visible; bytes that would break the line
// structure are written as %XX.

std::string Escape(std::string_view raw) {
  std::string out = ":";
  for (unsigned char c : raw) {
    if (c == '%' || c == ' ' || c < 0x20 || c == 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool Unescape(std::string_view field, std::string* out) {
  if (field.empty() || field[0] != ':') return false;
  out->clear();
  for (size_t i = 1; i < field.size(); ++i) {
    if (field[i] != '%') {
      *out += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    unsigned value = 0;
    for (int k = 1; k <= 2; ++k) {
      char h = field[i + static_cast<size_t>(k)];
      int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    *out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

void WriteNode(std::ostream& out, const Node& node, const std::string& path) {
  if (!path.empty()) {
    out << "K " << Escape(path) << '\n';
    for (const auto& [_, v] : node.values)
      out << "V " << v.type << ' ' << Escape(v.name) << ' ' << Escape(v.data) << '\n';
  }
  for (const auto& [_, child] : node.children) WriteNode(out, *child, JoinPath(path, child->name));
}

// Reads what it can; lines it does not understand are skipped, never trusted.
void ParseHive(std::istream& in, Node& root) {
  std::string line;
  Node* current = nullptr;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string tag;
    fields >> tag;
    if (tag == "K") {
      std::string raw, path;
      fields >> raw;
      current = nullptr;
      if (!Unescape(raw, &path) || SplitPath(path).empty()) continue;
      bool created;
      current = CreateNode(root, path, &created);
    } else if (tag == "V" && current) {
      DWORD type = 0;
      std::string raw_name, raw_data;
      if (!(fields >> type >> raw_name)) continue;
      fields >> raw_data;
      if (raw_data.empty()) raw_data = ":";
      Value v;
      v.type = type;
      if (!Unescape(raw_name, &v.name) || !Unescape(raw_data, &v.data)) continue;
      if (v.type != REG_SZ && v.type != REG_DWORD) continue;
      if (v.type == REG_DWORD && v.data.size() != 4) continue;
      std::string key = v.name;
      current->values[key] = std::move(v);
    }
  }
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

class HiveFile {
 public:
  HiveFile(Hive hive, bool write) : write_(write) {
    folder_ = com::RegistryRootFolder();
    path_ = folder_ + "/" + HiveFileName(hive) + ".reg";
    if (write && !MakeFolders(folder_)) return;
    std::string lock_path = folder_ + "/" + HiveFileName(hive) + ".lock";
    lock_fd_ = open(lock_path.c_str(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
    if (lock_fd_ >= 0) {
      while (flock(lock_fd_, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    } else if (write) {
      return;
    }
    std::ifstream in(path_);
    if (in) {
      std::string header;
      std::getline(in, header);
      if (header == kFileHeader) ParseHive(in, root_);
    }
    ready_ = true;
  }
  ~HiveFile() {
    if (lock_fd_ >= 0) close(lock_fd_);
  }
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  bool ready() const { return ready_; }
  Node& root() { return root_; }

  // Writes the whole hive to a temporary file and renames it over the old one.
  LONG Save() {
    if (!write_ || !ready_) return ERROR_CANTWRITE;
    std::string temp = path_ + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return ERROR_CANTWRITE;
    std::ostringstream out;
    out << kFileHeader << '\n';
    WriteNode(out, root_, "");
    std::string text = out.str();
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
    return ERROR_SUCCESS;
  }

 private:
  bool write_;
  bool ready_ = false;
  int lock_fd_ = -1;
  std::string folder_;
  std::string path_;
  Node root_;
};

// ---------------------------------------------------------------------------------------
// Handles: a predefined root or an opened key (root plus path).

enum class Root { ClassesRoot, CurrentUser, LocalMachine };

}  // namespace

struct HKEY__ {
  Root root;
  std::string path;
};

namespace {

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
  bool changed = false;
  LONG result = f(hive.root(), loc.path, &changed);
  if (result == ERROR_SUCCESS && changed) result = hive.Save();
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

void SetPerUserRegistration(bool per_user) { g_per_user = per_user; }
bool IsPerUserRegistration() { return g_per_user; }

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
