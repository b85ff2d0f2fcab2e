// The registry's hive file: its in-memory tree and its text form.
//
// Version 2 (written): the header line "vidrack-registry 2", then per key a line
// "K :path ." followed by its values as "V type :name :data ." lines, then a closing line
// "end". Fields start with ':' so that an empty one stays visible; bytes that would break the
// line structure are written as %XX. The trailing "." of every record and the closing line
// show that nothing was cut: a record or file without them is refused, never half-read.
//
// Version 1 (read, rewritten as version 2 on the next change): the same records without the
// "." and without the closing line.
//
// Both are read with LF or CRLF line ends and an optional UTF-8 byte-order mark.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/text.h"
#include "platform/win/types.h"

namespace com::hive {

// Keys nest at most this deep (the depth Windows allows, too); deeper paths are refused.
constexpr size_t kMaxKeyDepth = 512;

struct Value {
  std::string name;
  DWORD type = 0;
  std::string data;  // raw bytes: REG_SZ holds the text without terminator
};

struct Node {
  Node() = default;
  // Destroys the subtree level by level, so that no depth of keys can exhaust the stack.
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string name;
  std::map<std::string, Value, LessNoCase> values;
  std::map<std::string, std::unique_ptr<Node>, LessNoCase> children;
};

// What reading a hive file found.
enum class ParseResult {
  Intact,   // every record read (also an empty file)
  Damaged,  // unknown version, or a record or the end cut or malformed: the tree holds the
            // complete records before and after it, and the file must not be overwritten
};

std::vector<std::string> SplitPath(std::string_view path);
std::string JoinPath(const std::string& a, const std::string& b);
Node* FindNode(Node& root, const std::string& path);
// Creates the missing keys along path; *created tells whether any was new.
Node* CreateNode(Node& root, const std::string& path, bool* created);

// Builds root (which must be empty) from the file's bytes.
ParseResult ParseHive(std::string_view text, Node& root);
// The version 2 text of the whole tree.
std::string FormatHive(const Node& root);

}  // namespace com::hive
