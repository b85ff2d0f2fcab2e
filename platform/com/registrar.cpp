/*
 * Reads a registration script into a tree and writes or removes the registry keys it describes.
 * The tokenizer splits words, quoted text, braces and '='. The parser builds roots (HKCR, HKCU,
 * HKLM) of ScriptKeys, each with a flag, an optional default value, named values and child keys,
 * and replaces %NAME% variables as it goes. The whole script is parsed before any key is touched,
 * so a syntax error changes nothing. RegistrarApply then walks the tree inside one
 * RegistryTransaction, either registering or unregistering.
 */
#include "platform/com/registrar.h"

#include <charconv>
#include <optional>
#include <vector>

#include "platform/com/registry.h"
#include "platform/com/text.h"

namespace com {
namespace {

// Every script syntax error returns this one code. Registry failures are reported through
// HRESULT_FROM_WIN32 instead.
constexpr HRESULT kSyntaxError = DISP_E_EXCEPTION;

// For example, "a\b" passes, while "\a", "a\" and a name with two backslashes in a row fail.
bool IsKeyPath(const std::string& name) {
  if (name.empty() || name.front() == '\\' || name.back() == '\\') return false;
  return name.find("\\\\") == std::string::npos;
}

struct Token {
  enum Kind { Word, Quoted, Open, Close, Equals, End } kind;
  std::string text;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // '{' is a token only when whitespace or the end follows it, so a key name such as "{clsid}"
  // stays one Word. '}', '=' and a quote act only at the start of a token, so "a=b" is one Word.
  // At the end of input, End is returned on every call.
  bool Next(Token* token) {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) {
      *token = {Token::End, ""};
      return true;
    }
    char c = text_[pos_];
    bool alone = pos_ + 1 >= text_.size() || IsSpace(text_[pos_ + 1]);
    if (c == '}' || (c == '{' && alone)) {
      ++pos_;
      *token = {c == '{' ? Token::Open : Token::Close, std::string(1, c)};
      return true;
    }
    if (c == '=') {
      ++pos_;
      *token = {Token::Equals, "="};
      return true;
    }
    if (c == '\'') return ReadQuoted(token);
    size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    *token = {Token::Word, std::string(text_.substr(start, pos_ - start))};
    return true;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // Inside quotes, two quotes in a row stand for one, so 'it''s' reads as it's. Reaching the end
  // before the closing quote returns false, and the callers turn that into kSyntaxError.
  bool ReadQuoted(Token* token) {
    std::string out;
    ++pos_;
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\'') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
          out += '\'';
          pos_ += 2;
          continue;
        }
        ++pos_;
        *token = {Token::Quoted, out};
        return true;
      }
      out += text_[pos_++];
    }
    return false;  // unterminated quote
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// type decides which field SetValue writes: text for REG_SZ, number for REG_DWORD.
struct ScriptValue {
  DWORD type = REG_SZ;
  std::string text;
  DWORD number = 0;
};

struct ScriptKey {
  enum Flag { Normal, NoRemove, ForceRemove, Delete } flag = Normal;
  std::string name;
  std::optional<ScriptValue> default_value;
  std::vector<std::pair<std::string, ScriptValue>> values;
  std::vector<ScriptKey> children;
};

struct ScriptRoot {
  HKEY root;
  std::vector<ScriptKey> keys;
};

class Parser {
 public:
  Parser(std::string_view text, std::span<const Replacement> replacements)
      : tokens_(text), replacements_(replacements) {}

  // Roots may follow one another; each one is a root word, then '{', then a body. A root is added
  // only after its body parses.
  HRESULT Parse(std::vector<ScriptRoot>* roots) {
    if (!Advance()) return kSyntaxError;
    while (current_.kind != Token::End) {
      ScriptRoot root;
      if (current_.kind != Token::Word || !RootOf(current_.text, &root.root)) return kSyntaxError;
      if (!Advance() || current_.kind != Token::Open || !Advance()) return kSyntaxError;
      HRESULT hr = ParseBody(&root.keys, nullptr);
      if (FAILED(hr)) return hr;
      roots->push_back(std::move(root));
    }
    return S_OK;
  }

 private:
  static bool RootOf(const std::string& word, HKEY* root) {
    if (EqualsNoCase(word, "HKCR") || EqualsNoCase(word, "HKEY_CLASSES_ROOT")) {
      *root = HKEY_CLASSES_ROOT;
    } else if (EqualsNoCase(word, "HKCU") || EqualsNoCase(word, "HKEY_CURRENT_USER")) {
      *root = HKEY_CURRENT_USER;
    } else if (EqualsNoCase(word, "HKLM") || EqualsNoCase(word, "HKEY_LOCAL_MACHINE")) {
      *root = HKEY_LOCAL_MACHINE;
    } else {
      return false;
    }
    return true;
  }

  // Fails only on an unterminated quote.
  bool Advance() { return tokens_.Next(&current_); }

  // A name or data token with its variables replaced.
  HRESULT TakeText(std::string* out) {
    if (current_.kind != Token::Word && current_.kind != Token::Quoted) return kSyntaxError;
    HRESULT hr = Substitute(current_.text, out);
    if (FAILED(hr)) return hr;
    return Advance() ? S_OK : kSyntaxError;
  }

  // Names are matched without regard to case, and the last matching replacement wins. "%%" gives
  // one '%'. An unclosed '%' or an unknown name is a syntax error. Inserted values are not scanned
  // again, so with A=1, "%A%b" becomes "1b" even if the value of A itself contains '%'.
  HRESULT Substitute(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '%') {
        *out += in[i];
        continue;
      }
      size_t end = in.find('%', i + 1);
      if (end == std::string::npos) return kSyntaxError;
      std::string_view name(in.data() + i + 1, end - i - 1);
      if (name.empty()) {
        *out += '%';
      } else {
        const Replacement* found = nullptr;
        for (const auto& r : replacements_)
          if (EqualsNoCase(r.name, name)) found = &r;
        if (!found) return kSyntaxError;
        *out += found->value;
      }
      i = end;
    }
    return S_OK;
  }

  // "= s 'text'" or "= d 'number'", with the current token on '='.
  HRESULT ParseAssignment(ScriptValue* value) {
    if (current_.kind != Token::Equals || !Advance()) return kSyntaxError;
    if (current_.kind != Token::Word) return kSyntaxError;
    std::string type = current_.text;
    if (!Advance()) return kSyntaxError;
    std::string data;
    HRESULT hr = TakeText(&data);
    if (FAILED(hr)) return hr;
    if (EqualsNoCase(type, "s")) {
      value->type = REG_SZ;
      value->text = data;
      return S_OK;
    }
    if (EqualsNoCase(type, "d")) {
      value->type = REG_DWORD;
      return ParseNumber(data, &value->number) ? S_OK : kSyntaxError;
    }
    return kSyntaxError;  // binary and multi-string values are not used
  }

  // Decimal, or hex after 0x. "0x" alone is read as decimal and fails at the 'x'. "0x1F" gives 31.
  // "4294967296" and "-1" fail, because the value must fit an unsigned 32-bit number.
  static bool ParseNumber(const std::string& text, DWORD* out) {
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    uint32_t v = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return false;
    *out = v;
    return true;
  }

  // Keys and values up to the closing brace (consumed).
  HRESULT ParseBody(std::vector<ScriptKey>* keys, ScriptKey* owner) {
    while (current_.kind != Token::Close) {
      if (current_.kind == Token::End) return kSyntaxError;
      if (current_.kind == Token::Word && EqualsNoCase(current_.text, "val")) {
        if (!owner || !Advance()) return kSyntaxError;
        std::pair<std::string, ScriptValue> value;
        HRESULT hr = TakeText(&value.first);
        if (SUCCEEDED(hr)) hr = ParseAssignment(&value.second);
        if (FAILED(hr)) return hr;
        owner->values.push_back(std::move(value));
        continue;
      }
      ScriptKey key;
      HRESULT hr = ParseKey(&key);
      if (FAILED(hr)) return hr;
      keys->push_back(std::move(key));
    }
    return Advance() ? S_OK : kSyntaxError;
  }

  // When several flag words precede a name, the last one wins: "NoRemove ForceRemove X" gives
  // ForceRemove. A key literally named NoRemove must be quoted.
  HRESULT ParseKey(ScriptKey* key) {
    while (current_.kind == Token::Word) {
      if (EqualsNoCase(current_.text, "NoRemove")) {
        key->flag = ScriptKey::NoRemove;
      } else if (EqualsNoCase(current_.text, "ForceRemove")) {
        key->flag = ScriptKey::ForceRemove;
      } else if (EqualsNoCase(current_.text, "Delete")) {
        key->flag = ScriptKey::Delete;
      } else {
        break;
      }
      if (!Advance()) return kSyntaxError;
    }
    HRESULT hr = TakeText(&key->name);
    if (FAILED(hr)) return hr;
    // A name may be a path below its parent (a\b), but no part of it may be empty.
    if (!IsKeyPath(key->name)) return kSyntaxError;
    if (current_.kind == Token::Equals) {
      key->default_value.emplace();
      hr = ParseAssignment(&*key->default_value);
      if (FAILED(hr)) return hr;
    }
    if (current_.kind == Token::Open) {
      if (!Advance()) return kSyntaxError;
      return ParseBody(&key->children, key);
    }
    return S_OK;
  }

  Tokenizer tokens_;
  Token current_{Token::End, ""};
  std::span<const Replacement> replacements_;
};

HRESULT FromRegError(LONG error) { return HRESULT_FROM_WIN32(error); }

// A string is stored with its terminating NUL, so its size is length+1. A DWORD is stored as the
// four bytes of number.
LONG SetValue(HKEY key, const std::string& name, const ScriptValue& value) {
  if (value.type == REG_DWORD)
    return RegSetValueEx(key, name.c_str(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&value.number), sizeof value.number);
  return RegSetValueEx(key, name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.text.c_str()),
                       static_cast<DWORD>(value.text.size() + 1));
}

// ForceRemove deletes any existing tree and then builds the key again. Delete only deletes. A
// missing key is not an error for either. After the first failing value or child, the remaining
// values and children are skipped, but the handle is still closed.
HRESULT RegisterKey(HKEY parent, const ScriptKey& key) {
  if (key.flag == ScriptKey::Delete || key.flag == ScriptKey::ForceRemove) {
    LONG r = RegDeleteTree(parent, key.name.c_str());
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return FromRegError(r);
    if (key.flag == ScriptKey::Delete) return S_OK;
  }
  HKEY h;
  LONG r = RegCreateKeyEx(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                          nullptr);
  if (r != ERROR_SUCCESS) return FromRegError(r);
  HRESULT hr = S_OK;
  if (key.default_value) {
    r = SetValue(h, "", *key.default_value);
    if (r != ERROR_SUCCESS) hr = FromRegError(r);
  }
  for (const auto& [name, value] : key.values) {
    if (FAILED(hr)) break;
    r = SetValue(h, name, value);
    if (r != ERROR_SUCCESS) hr = FromRegError(r);
  }
  for (const auto& child : key.children) {
    if (FAILED(hr)) break;
    hr = RegisterKey(h, child);
  }
  RegCloseKey(h);
  return hr;
}

bool HasNoRemoveBelow(const ScriptKey& key) {
  for (const auto& child : key.children)
    if (child.flag == ScriptKey::NoRemove || HasNoRemoveBelow(child)) return true;
  return false;
}

// Works depth first: children, then this key's named values, whose delete errors are ignored.
// NoRemove keeps the key itself. ForceRemove removes the whole tree unless a NoRemove key lies
// below it. Otherwise the key goes only if no subkeys remain; values left on it do not keep it.
HRESULT UnregisterKey(HKEY parent, const ScriptKey& key) {
  if (key.flag == ScriptKey::Delete) return S_OK;  // it was removed at registration
  HKEY h;
  LONG r = RegOpenKeyEx(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &h);
  if (r == ERROR_FILE_NOT_FOUND) return S_OK;
  if (r != ERROR_SUCCESS) return FromRegError(r);
  HRESULT hr = S_OK;
  for (const auto& child : key.children) {
    hr = UnregisterKey(h, child);
    if (FAILED(hr)) break;
  }
  DWORD subkeys = 0;
  if (SUCCEEDED(hr)) {
    for (const auto& [name, value] : key.values) RegDeleteValue(h, name.c_str());
    RegQueryInfoKey(h, &subkeys, nullptr);
  }
  RegCloseKey(h);
  if (FAILED(hr) || key.flag == ScriptKey::NoRemove) return hr;
  bool whole = key.flag == ScriptKey::ForceRemove && !HasNoRemoveBelow(key);
  if (whole || subkeys == 0) {
    r = RegDeleteTree(parent, key.name.c_str());
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return FromRegError(r);
  }
  return S_OK;
}

}  // namespace

// Parses only, so the registry is never touched. The result says whether the script and its
// variables are valid.
HRESULT RegistrarCheck(std::string_view script, std::span<const Replacement> replacements) {
  std::vector<ScriptRoot> roots;
  return Parser(script, replacements).Parse(&roots);
}

HRESULT RegistrarApply(std::string_view script, std::span<const Replacement> replacements,
                       bool do_register) {
  std::vector<ScriptRoot> roots;
  HRESULT hr = Parser(script, replacements).Parse(&roots);
  if (FAILED(hr)) return hr;
  // One change: a script deletes keys and builds them again, which no other process may see
  // half done or undo in the middle.
  RegistryTransaction change;
  for (const auto& root : roots) {
    for (const auto& key : root.keys) {
      hr = do_register ? RegisterKey(root.root, key) : UnregisterKey(root.root, key);
      if (FAILED(hr)) break;
    }
  }
  // Commit is called whether or not the keys succeeded. Its own result is reported only when every
  // key succeeded; otherwise the first key failure is returned.
  const LONG written = change.Commit();
  if (FAILED(hr)) return hr;
  return written == ERROR_SUCCESS ? S_OK : FromRegError(written);
}

}  // namespace com
