// RegFile: the keys and values of a registry export file (".reg").
//
// The format regedit writes and reads:
//
//   line 1      "REGEDIT4" (text in the ANSI code page) or
//               "Windows Registry Editor Version 5.00" (normally UTF-16LE with
//               a byte order mark)
//   [ROOT\a\b]  starts a key; "[-ROOT\a\b]" removes the key and its subkeys
//   "name"=...  a value of the current key; @=... is the key's default value
//     "text"        REG_SZ; \\ and \" stand for \ and "
//     dword:1f      REG_DWORD, up to 8 hex digits
//     hex:01,ff     REG_BINARY
//     hex(N):...    type N as bytes (hex(2) REG_EXPAND_SZ, hex(7) REG_MULTI_SZ,
//                   hex(b) REG_QWORD ...); string types hold UTF-16LE in a
//                   version 5 file and code-page bytes in a REGEDIT4 file
//     -             removes the value
//   ; comment   ignored, as are blank lines
//   a line ending in "\" continues a hex list on the next line
//
// Encoding of the file: a UTF-16LE or UTF-8 byte order mark says so;
// without one the bytes are text of the given code page.
//
// Key and value names compare without regard to the case of ASCII letters.
// Names and texts are held as UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/status.h"

namespace platform {

// Value types, numbered as the registry numbers them.
enum RegistryValueType : uint32_t {
  kRegNone = 0,
  kRegString = 1,
  kRegExpandString = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiString = 7,
  kRegQword = 11,
};

struct RegValue {
  uint32_t type = kRegNone;
  // Text types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ): UTF-8, without the
  // final terminator (a multi-string keeps the zero bytes between its parts
  // and loses the two that end it).
  // Other types: the raw bytes.
  std::string data;
};

class RegFile {
 public:
  // Parses a whole file. ANSI text (no byte order mark) is read in code_page.
  // Corrupt, with the line number, when the file is not in the format above.
  static Status Parse(std::string_view bytes, const CodePage& code_page, RegFile* out);

  // True when the key exists: listed in the file, or the parent of a listed
  // key. path is "ROOT\a\b" with the root's full name (HKEY_LOCAL_MACHINE).
  bool HasKey(std::string_view path) const;
  // The value of that key, or nullptr. An empty name is the default value.
  const RegValue* FindValue(std::string_view key_path, std::string_view name) const;

  size_t key_count() const { return keys_.size(); }

 private:
  // Values by folded name, in keys by folded path.
  std::map<std::string, std::map<std::string, RegValue>> keys_;
};

// Upper-cases the ASCII letters of a name: the form names are compared in.
std::string FoldRegistryName(std::string_view name);

}  // namespace platform
