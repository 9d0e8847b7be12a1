#include "app/library_users.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// One name field: the text before its first zero byte, trailing spaces
// removed, as UTF-8. False when it is no text of the code page or holds a
// control character.
bool DecodeName(std::span<const uint8_t> field, const platform::CodePage& code_page,
                std::string* out) {
  std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::u16string wide;
  if (!code_page.ToUtf16(text, &wide).ok()) return false;
  for (char16_t c : wide) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  }
  *out = platform::Utf16ToUtf8(wide);
  return true;
}

}  // namespace

std::string UsersFilePath(const std::string& library_path) {
  constexpr std::string_view kLibraryExtension = ".mdb";
  std::string stem = library_path;
  if (stem.size() >= kLibraryExtension.size()) {
    const std::string tail = stem.substr(stem.size() - kLibraryExtension.size());
    const bool is_mdb = std::equal(tail.begin(), tail.end(), kLibraryExtension.begin(),
                                   [](char a, char b) { return (a | 0x20) == b; });
    if (is_mdb) stem.resize(stem.size() - kLibraryExtension.size());
  }
  return stem + kUsersFileExtension;
}

std::vector<LibraryUser> ParseLibraryUsers(std::span<const uint8_t> bytes,
                                           const platform::CodePage& code_page) {
  std::vector<LibraryUser> users;
  const size_t entries = std::min(bytes.size() / kUsersFileEntryBytes, kUsersFileMaxEntries);
  for (size_t i = 0; i < entries; ++i) {
    const std::span<const uint8_t> entry = bytes.subspan(i * kUsersFileEntryBytes, kUsersFileEntryBytes);
    LibraryUser user;
    if (!DecodeName(entry.first(kUsersFileNameBytes), code_page, &user.computer) ||
        !DecodeName(entry.last(kUsersFileNameBytes), code_page, &user.user) ||
        user.computer.empty()) {
      continue;
    }
    if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
  }
  return users;
}

bool ReadLibraryUsers(platform::FileSystem* fs, const std::string& path,
                      std::vector<LibraryUser>* users) {
  std::unique_ptr<platform::RandomAccessFile> file;
  if (!fs->Open(path, platform::OpenMode::kReadOnly, &file).ok()) return false;
  std::vector<uint8_t> bytes(kUsersFileEntryBytes * kUsersFileMaxEntries);
  size_t got = 0;
  if (!file->ReadAt(0, bytes, &got).ok()) return false;
  bytes.resize(got);
  *users = ParseLibraryUsers(bytes, platform::CodePage::Current());
  return true;
}

std::string LibraryInUseMessage(const std::string& library_name, const std::string& library_path,
                                const std::vector<LibraryUser>& users) {
  std::string text = library_name + " '" + library_path + "' is in use";
  if (!users.empty()) {
    text += " (";
    for (size_t i = 0; i < users.size(); ++i) {
      if (i > 0) text += ", ";
      text += users[i].computer;
      if (!users[i].user.empty()) text += " " + users[i].user;
    }
    text += ")";
  }
  return text + ": close the program that uses it and run the update again";
}
