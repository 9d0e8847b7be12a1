/*
 * Turns the bytes of a registry export file into a map from key path to named values and answers
 * lookups in it. Parse decodes the file to UTF-8, splits it into lines and has Parser apply them
 * in file order, so a later line can replace or delete what an earlier one set. Key paths are
 * stored with the root's full name, and both paths and value names are folded to upper case.
 * Lookups fold their arguments the same way, which is why ASCII case does not matter.
 */
#include "platform/reg_file.h"

#include <cctype>

namespace platform {

namespace {

constexpr char kHeaderVersion4[] = "REGEDIT4";
constexpr char kHeaderVersion5[] = "Windows Registry Editor Version 5.00";
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kUtf16LeBom[] = "\xFF\xFE";
constexpr size_t kMaxDwordDigits = 8;

// Full root names and their short forms.
struct RootName {
  const char* full;
  const char* abbreviation;
};
constexpr RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM"}, {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_CLASSES_ROOT", "HKCR"},  {"HKEY_USERS", "HKU"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// NUL is trimmed like a blank, so a line of nothing but zero characters counts as empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && FoldRegistryName(s.substr(0, prefix.size())) ==
                                          FoldRegistryName(prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file as UTF-8 text.
std::string DecodeFile(std::string_view bytes, const CodePage& code_page) {
  if (bytes.substr(0, 2) == kUtf16LeBom) {
    bytes.remove_prefix(2);
    // Two bytes make one unit, low byte first: 41 00 is U+0041. An odd byte at the end is dropped.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return Utf16ToUtf8(text);
  }
  if (bytes.substr(0, 3) == kUtf8Bom) return std::string(bytes.substr(3));
  std::u16string text;
  if (!code_page.ToUtf16(bytes, &text, /*replace=*/true).ok()) {
    // No converter: take the bytes as UTF-8.
    return std::string(bytes);
  }
  return Utf16ToUtf8(text);
}

// CR, LF and CR LF each end one line. Empty lines are kept, so index + 1 is the line number in the
// file. The views point into text, which must outlive them; Parse holds its decoded text until Run
// has returned.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Reads a quoted string starting at s[*pos] == '"'; *pos ends after the
// closing quote. False when the quote is not closed.
bool ReadQuoted(std::string_view s, size_t* pos, std::string* out) {
  out->clear();
  size_t i = *pos + 1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out->push_back(s[++i]);
    } else {
      out->push_back(c);
    }
  }
  return false;
}

// "ROOT\rest" with the root's full name; empty when the root is unknown.
std::string CanonicalKeyPath(std::string_view path) {
  size_t cut = path.find('\\');
  std::string_view root = path.substr(0, cut);
  // rest keeps its leading backslash: "hklm\Soft" is cut into "hklm" and "\Soft" and becomes
  // "HKEY_LOCAL_MACHINE\Soft". A path without a backslash is a root alone.
  std::string_view rest = cut == std::string_view::npos ? std::string_view() : path.substr(cut);
  std::string folded = FoldRegistryName(root);
  for (const RootName& r : kRoots) {
    if (folded == r.full || folded == r.abbreviation) return std::string(r.full) + std::string(rest);
  }
  return std::string();
}

// Applies lines to the caller's map. current_ carries the state between them: a key line selects
// the key and the value lines after it write there. The first error ends Run and leaves the map
// half filled, so Parse gives it a map of its own.
class Parser {
 public:
  Parser(const CodePage& code_page, std::map<std::string, std::map<std::string, RegValue>>* keys)
      : code_page_(code_page), keys_(keys) {}

  Status Run(const std::vector<std::string_view>& lines) {
    size_t i = 0;
    while (i < lines.size() && Trim(lines[i]).empty()) ++i;
    if (i == lines.size()) return Error(1, "empty file, not a registry file");
    std::string_view header = Trim(lines[i]);
    if (header == kHeaderVersion5) {
      unicode_ = true;
    } else if (header != kHeaderVersion4) {
      return Error(i + 1, "not a registry file (first line is neither \"" +
                              std::string(kHeaderVersion4) + "\" nor \"" + kHeaderVersion5 +
                              "\")");
    }
    for (++i; i < lines.size(); ++i) {
      // Set before continuation lines are joined, so an error in a long hex list names the line
      // where the value starts.
      line_ = i + 1;
      std::string_view line = Trim(lines[i]);
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        PLATFORM_RETURN_IF_ERROR(KeyLine(line));
        continue;
      }
      // A hex list may run on over several lines, each but the last ending in '\'.
      std::string joined(line);
      while (!joined.empty() && joined.back() == '\\' && LooksLikeHex(joined) &&
             i + 1 < lines.size()) {
        // The backslash goes and the next line loses its indentation: "hex:01,\" followed by "
        // 02" becomes "hex:01,02".
        joined.pop_back();
        joined.append(Trim(lines[++i]));
      }
      PLATFORM_RETURN_IF_ERROR(ValueLine(joined));
    }
    return Status::Ok();
  }

 private:
  Status Error(size_t line, const std::string& what) const {
    return Status::Corrupt("line " + std::to_string(line) + ": " + what);
  }
  Status Error(const std::string& what) const { return Error(line_, what); }

  static bool LooksLikeHex(std::string_view line) {
    size_t eq = line.find('=');
    return eq != std::string_view::npos && StartsWithNoCase(Trim(line.substr(eq + 1)), "hex");
  }

  // Handles "[path]", which selects a key and creates it if need be, and "[-path]", which deletes
  // one. A lone "[" fails the first test, so the line has at least two characters when the
  // brackets are cut off.
  Status KeyLine(std::string_view line) {
    if (line.back() != ']') return Error("key line without closing ']'");
    std::string_view path = line.substr(1, line.size() - 2);
    bool remove = !path.empty() && path.front() == '-';
    if (remove) path.remove_prefix(1);
    // With empty names refused, no stored path ends in a backslash, and a path plus "\" is a
    // prefix of its subkeys alone.
    if (path.find("\\\\") != std::string_view::npos || (!path.empty() && path.back() == '\\')) {
      return Error("empty key name in [" + std::string(path) + "]");
    }
    std::string canonical = CanonicalKeyPath(path);
    if (canonical.empty()) return Error("unknown root key in [" + std::string(path) + "]");
    std::string folded = FoldRegistryName(canonical);
    if (remove) {
      keys_->erase(folded);
      // Subkeys go with their key. The map is sorted, so all paths with this prefix stand together
      // from lower_bound on. The backslash in the prefix spares siblings: deleting "...\APP"
      // removes "...\APP\X" but not "...\APPLE".
      std::string prefix = folded + "\\";
      auto it = keys_->lower_bound(prefix);
      while (it != keys_->end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        it = keys_->erase(it);
      }
      // The selected key may be among those just erased. Null also makes a value line after a
      // deletion an error.
      current_ = nullptr;
    } else {
      // A key named twice is the same entry, and its values add up. Adding further keys does not
      // move the entries of a std::map, so the pointer stays good.
      current_ = &(*keys_)[folded];
    }
    return Status::Ok();
  }

  // Expects a trimmed line that is not empty, as Run passes it. The value is stored only once it
  // has been read in full.
  Status ValueLine(std::string_view line) {
    if (current_ == nullptr) return Error("value outside a key");
    std::string name;
    size_t pos = 0;
    // '@' is the key's default value. name stays empty, so FindValue finds it under an empty name.
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() == '"') {
      if (!ReadQuoted(line, &pos, &name)) return Error("value name without closing quote");
    } else {
      return Error("neither a key nor a value: '" + std::string(line.substr(0, 40)) + "'");
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size() || line[pos] != '=') return Error("'=' missing after the value name");
    std::string_view data = Trim(line.substr(pos + 1));
    std::string key = FoldRegistryName(name);

    // Deletes the value; one that is not there is no error.
    if (data == "-") {
      current_->erase(key);
      return Status::Ok();
    }
    RegValue value;
    if (!data.empty() && data.front() == '"') {
      size_t end = 0;
      if (!ReadQuoted(data, &end, &value.data)) return Error("text value without closing quote");
      if (!Trim(data.substr(end)).empty()) return Error("text after the closing quote");
      value.type = kRegString;
    } else if (StartsWithNoCase(data, "dword:")) {
      std::string_view digits = data.substr(6);
      // Eight hex digits fill the 32 bits of n exactly; fewer are taken as they are, so "dword:a"
      // is 10.
      if (digits.empty() || digits.size() > kMaxDwordDigits) return Error("bad dword value");
      uint32_t n = 0;
      for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return Error("bad dword value");
        n = n << 4 | static_cast<uint32_t>(d);
      }
      value.type = kRegDword;
      // Stored low byte first whatever the machine's own order: dword:00000102 gives the bytes 02
      // 01 00 00.
      for (int b = 0; b < 4; ++b) value.data.push_back(static_cast<char>(n >> (8 * b) & 0xFF));
    } else if (StartsWithNoCase(data, "hex")) {
      PLATFORM_RETURN_IF_ERROR(HexValue(data.substr(3), &value));
    } else {
      return Error("unknown value data '" + std::string(data.substr(0, 20)) + "'");
    }
    (*current_)[key] = std::move(value);
    return Status::Ok();
  }

  // data after "hex": ":aa,bb" or "(N):aa,bb".
  Status HexValue(std::string_view data, RegValue* value) {
    value->type = kRegBinary;
    if (!data.empty() && data.front() == '(') {
      size_t close = data.find(')');
      // close is the index of ')', so 1 means no digits and 9 means eight, the most that fit in 32
      // bits. "(2)" has close = 2 and gives type 2.
      if (close == std::string_view::npos || close == 1 || close > 9) return Error("bad hex(type)");
      uint32_t type = 0;
      for (char c : data.substr(1, close - 1)) {
        int d = HexDigit(c);
        if (d < 0) return Error("bad hex(type)");
        type = type << 4 | static_cast<uint32_t>(d);
      }
      value->type = type;
      data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':') return Error("':' missing after hex");
    data.remove_prefix(1);
    std::string bytes;
    // Takes one item up to the next comma in each round. One digit is enough for a byte, and a
    // comma after the last byte is accepted, but an empty item between two commas is an error. An
    // empty list gives a value without data.
    while (!(data = Trim(data)).empty()) {
      size_t comma = data.find(',');
      std::string_view item = Trim(data.substr(0, comma));
      if (item.empty() || item.size() > 2) return Error("bad byte in hex list");
      int value_of_byte = 0;
      for (char c : item) {
        int d = HexDigit(c);
        if (d < 0) return Error("bad byte in hex list");
        value_of_byte = value_of_byte << 4 | d;
      }
      bytes.push_back(static_cast<char>(value_of_byte));
      if (comma == std::string_view::npos) break;
      data.remove_prefix(comma + 1);
    }
    if (value->type == kRegString || value->type == kRegExpandString ||
        value->type == kRegMultiString) {
      value->data = TextOf(bytes);
      // Zeros between the strings stay as separators: the characters a 0 b 0 0 are kept as a 0 b.
      if (value->type == kRegMultiString) {
        // The list ends in an empty string: two zero characters.
        for (int i = 0; i < 2 && !value->data.empty() && value->data.back() == '\0'; ++i) {
          value->data.pop_back();
        }
      } else {
        // Text ends at its first zero character; without one, find returns npos and substr keeps
        // the whole.
        value->data = value->data.substr(0, value->data.find('\0'));
      }
    } else {
      value->data = std::move(bytes);
    }
    return Status::Ok();
  }

  // Text bytes of a hex(N) list: UTF-16LE in a version 5 file, code page
  // bytes in a REGEDIT4 file.
  std::string TextOf(const std::string& bytes) const {
    std::u16string text;
    if (unicode_) {
      text.resize(bytes.size() / 2);
      for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
      }
    } else if (!code_page_.ToUtf16(bytes, &text, /*replace=*/true).ok()) {
      // Without a converter for the code page the bytes are kept as they are.
      return bytes;
    }
    return Utf16ToUtf8(text);
  }

  const CodePage& code_page_;
  std::map<std::string, std::map<std::string, RegValue>>* keys_;
  // The values of the key that value lines go to; null before the first key line and after a
  // deletion.
  std::map<std::string, RegValue>* current_ = nullptr;
  // Set by the version 5 header, not by the file's encoding; it decides how TextOf reads the bytes
  // of a text value.
  bool unicode_ = false;
  size_t line_ = 0;
};

}  // namespace

// Folds ASCII letters only; the other bytes of a UTF-8 name pass unchanged, so names that differ
// in the case of "é" stay different.
std::string FoldRegistryName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// Fills a map of its own and moves it over at the end, so a file with an error leaves *out as it
// was.
Status RegFile::Parse(std::string_view bytes, const CodePage& code_page, RegFile* out) {
  std::string text = DecodeFile(bytes, code_page);
  std::map<std::string, std::map<std::string, RegValue>> keys;
  Parser parser(code_page, &keys);
  PLATFORM_RETURN_IF_ERROR(parser.Run(SplitLines(text)));
  out->keys_ = std::move(keys);
  return Status::Ok();
}

// A key also exists when only a subkey of it was in the file: after "[HKLM\A\B]" the path
// "HKEY_LOCAL_MACHINE\A" is found. The caller must write the root in full, since short forms are
// expanded only while parsing.
bool RegFile::HasKey(std::string_view path) const {
  std::string folded = FoldRegistryName(path);
  if (keys_.count(folded) != 0) return true;
  std::string prefix = folded + "\\";
  auto it = keys_.lower_bound(prefix);
  return it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Null when the key or the value is missing. The pointer leads into this object's map, so it must
// not be used after the RegFile is gone. As in HasKey, the root is given by its full name.
const RegValue* RegFile::FindValue(std::string_view key_path, std::string_view name) const {
  auto key = keys_.find(FoldRegistryName(key_path));
  if (key == keys_.end()) return nullptr;
  auto value = key->second.find(FoldRegistryName(name));
  return value == key->second.end() ? nullptr : &value->second;
}

}  // namespace platform
