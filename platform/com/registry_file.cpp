/*
 * Reads and writes the text form of a hive. ParseHive drops an optional byte-order mark and checks
 * the header for version 1 or 2. It then hands each line, together with whether it ended in a
 * newline, to a HiveReader, which builds keys through CreateNode and attaches values to the last
 * key read. FormatHive walks the tree depth-first and always writes version 2. Every field is
 * escaped so that spaces, percent signs and control bytes cannot break the split into fields and
 * lines. The path helpers split on backslashes and drop empty parts.
 */
#include "platform/com/registry_file.h"

#include <cstdio>

#include "platform/com/registry.h"

namespace com::hive {

namespace {

constexpr std::string_view kHeaderV1 = "vidrack-registry 1";
constexpr std::string_view kHeaderV2 = "vidrack-registry 2";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kRecordEnd = ".";
constexpr std::string_view kFileEnd = "end";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Prefixes ':' so that an empty field stays a visible token, and writes '%', space, control bytes
// and DEL as %XX in uppercase hex, e.g. "a b" becomes ":a%20b". Tab, CR and LF fall under c <
// 0x20, so no byte that SplitFields or the line split treats as a separator survives in the
// output.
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

// Accepts only uppercase hex, matching what Escape writes; a lowercase digit makes Unescape fail.
int HexDigit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

bool Unescape(std::string_view field, std::string* out) {
  if (field.empty() || field[0] != ':') return false;
  out->clear();
  for (size_t i = 1; i < field.size(); ++i) {
    if (field[i] != '%') {
      *out += field[i];
      continue;
    }
    // A '%' needs two more characters: for ":%4" (size 3, '%' at i = 1), i + 2 = 3 is not below 3,
    // so the cut escape is refused.
    if (i + 2 >= field.size()) return false;
    const int high = HexDigit(field[i + 1]);
    const int low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    // Skips the two hex digits; the loop's ++i then moves past the last of them.
    i += 2;
  }
  return true;
}

bool ParseType(std::string_view field, DWORD* type) {
  // At most nine digits keeps value below 10^9, so it cannot wrap a 32-bit DWORD.
  if (field.empty() || field.size() > 9) return false;
  DWORD value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<DWORD>(c - '0');
  }
  *type = value;
  return true;
}

// Counts the non-empty parts of a path without building them.
size_t PathDepth(std::string_view path) {
  size_t depth = 0;
  bool inPart = false;
  for (char c : path) {
    if (c == '\\') {
      inPart = false;
    } else if (!inPart) {
      inPart = true;
      ++depth;
    }
  }
  return depth;
}

// Reads the records after the header line; every problem marks the file damaged.
class HiveReader {
 public:
  HiveReader(Node& root, bool marked) : root_(root), marked_(marked) {}

  // Blank lines are skipped, even after the end or when cut. In version 2 a line holding only
  // "end" closes the file, and every other record must end with a "." field, which is dropped
  // before the record type is checked. Version 1 records go straight to K or V.
  void Line(std::string_view line, bool terminated) {
    std::vector<std::string_view> fields = SplitFields(line);
    if (fields.empty()) return;
    if (ended_ || !terminated) return Refuse();  // text after the end, or a cut last line
    if (marked_) {
      if (fields.size() == 1 && fields[0] == kFileEnd) {
        ended_ = true;
        return;
      }
      if (fields.back() != kRecordEnd) return Refuse();
      fields.pop_back();
    }
    if (fields[0] == "K") return Key(fields);
    if (fields[0] == "V") return ValueLine(fields);
    Refuse();
  }

  // A version 2 file without its end line is damaged, even when every record read was complete.
  ParseResult Finish() const {
    if (marked_ && !ended_) return ParseResult::Damaged;
    return damaged_ ? ParseResult::Damaged : ParseResult::Intact;
  }

 private:
  void Refuse() {
    damaged_ = true;
    current_ = nullptr;  // values after a refused record have no key to go to
  }

  // Needs the record type plus exactly one escaped path with 1 to kMaxKeyDepth parts. A repeated K
  // line for an existing key reopens it rather than failing, because CreateNode only adds the
  // parts that are missing.
  void Key(const std::vector<std::string_view>& fields) {
    std::string path;
    if (fields.size() != 2 || !Unescape(fields[1], &path)) return Refuse();
    const size_t depth = PathDepth(path);
    if (depth == 0 || depth > kMaxKeyDepth) return Refuse();
    bool created = false;
    current_ = CreateNode(root_, path, &created);
  }

  // A malformed value marks the file damaged but, unlike Refuse, keeps current_, so later values
  // of the same key still load. Only REG_SZ and four-byte REG_DWORD are taken; a later value with
  // the same name (compared without case) replaces the earlier one.
  void ValueLine(const std::vector<std::string_view>& fields) {
    Value v;
    if (current_ == nullptr || fields.size() != 4 || !ParseType(fields[1], &v.type) ||
        !Unescape(fields[2], &v.name) || !Unescape(fields[3], &v.data)) {
      damaged_ = true;
      return;
    }
    if ((v.type != REG_SZ && v.type != REG_DWORD) || (v.type == REG_DWORD && v.data.size() != 4)) {
      damaged_ = true;
      return;
    }
    std::string key = v.name;
    current_->values[key] = std::move(v);
  }

  Node& root_;
  bool marked_;  // version 2: records and the file carry end marks
  bool ended_ = false;
  bool damaged_ = false;
  Node* current_ = nullptr;
};

// The unnamed root writes no K line; each child's full path is joined from its parents. The maps
// yield names in case-insensitive order, so one tree always formats to the same text. Recursion is
// as deep as the tree.
void FormatNode(std::string& out, const Node& node, const std::string& path) {
  if (!path.empty()) {
    out += "K " + Escape(path) + " .\n";
    for (const auto& [_, v] : node.values)
      out += "V " + std::to_string(v.type) + ' ' + Escape(v.name) + ' ' + Escape(v.data) + " .\n";
  }
  for (const auto& [_, child] : node.children) FormatNode(out, *child, JoinPath(path, child->name));
}

}  // namespace

// Each node's children are moved out before the node is freed, so its own destructor finds
// children empty and does not recurse.
Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending;
  for (auto& [_, child] : children) pending.push_back(std::move(child));
  children.clear();
  while (!pending.empty()) {
    std::unique_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    for (auto& [_, child] : node->children) pending.push_back(std::move(child));
    node->children.clear();
  }
}

// The <= keeps the part after the last backslash. Empty parts from leading, trailing or doubled
// backslashes are dropped, and an empty path gives no parts.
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

// An empty side yields the other unchanged, so joining from the root adds no leading backslash.
std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\\" + b;
}

// An empty path returns root itself; each part is looked up without case.
Node* FindNode(Node& root, const std::string& path) {
  Node* node = &root;
  for (const auto& part : SplitPath(path)) {
    auto it = node->children.find(part);
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

// operator[] inserts an empty slot for a missing part, which is then filled. An empty path returns
// root with *created false.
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

// A file of only blanks and line ends is an empty, intact hive. A header with no newline leaves no
// records to read, which makes a version 2 file damaged because its end line is missing.
ParseResult ParseHive(std::string_view text, Node& root) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  if (Trim(text).empty()) return ParseResult::Intact;  // a new, empty hive
  size_t lineEnd = text.find('\n');
  const bool headerTerminated = lineEnd != std::string_view::npos;
  const std::string_view header = Trim(text.substr(0, lineEnd));
  if (header != kHeaderV1 && header != kHeaderV2) return ParseResult::Damaged;
  HiveReader reader(root, header == kHeaderV2);
  size_t start = headerTerminated ? lineEnd + 1 : text.size();
  // A last line without a newline is passed with terminated false, so the reader refuses it as
  // cut.
  while (start < text.size()) {
    lineEnd = text.find('\n', start);
    const bool terminated = lineEnd != std::string_view::npos;
    if (!terminated) lineEnd = text.size();
    reader.Line(text.substr(start, lineEnd - start), terminated);
    start = lineEnd + 1;
  }
  return reader.Finish();
}

std::string FormatHive(const Node& root) {
  std::string out(kHeaderV2);
  out += '\n';
  FormatNode(out, root, "");
  out += kFileEnd;
  out += '\n';
  return out;
}

}  // namespace com::hive
