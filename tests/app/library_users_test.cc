// The users file of an Access library read as the refusal message names
// its users: entries of 64 bytes, two names of 32 bytes each padded with
// zeros or spaces, text of the writer's code page; unreadable entries and a
// partial last entry skipped; at most 255 entries.
#include "app/library_users.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Users = std::vector<LibraryUser>;

// One entry: each name padded to 32 bytes with `pad`.
std::string Entry(std::string computer, std::string user, char pad = '\0') {
  // A name shorter than 32 bytes is filled up, so "PC-01" gets 27 bytes of pad, and one of exactly
  // 32 has no pad at all. A longer one would be cut by resize, so the cases stay within 32.
  computer.resize(kUsersFileNameBytes, pad);
  user.resize(kUsersFileNameBytes, pad);
  return computer + user;
}

// The number in the computer name keeps the entries distinct; equal entries would be merged into
// one and hide where the count stops.
std::string ManyEntries(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += Entry("PC-" + std::to_string(i), "u");
  return bytes;
}

// The expected list for ManyEntries, in the same order: for n = 255 it ends with PC-254.
Users ManyUsers(int n) {
  Users users;
  for (int i = 0; i < n; ++i) users.push_back({"PC-" + std::to_string(i), "u"});
  return users;
}

// "电脑一" and "张三" in GBK.
const std::string kGbkComputer = "\xB5\xE7\xC4\xD4\xD2\xBB";
const std::string kGbkUser = "\xD5\xC5\xC8\xFD";

TEST(LibraryUsers, EntriesOfTheUsersFile) {
  // One code page serves all cases, because ASCII bytes mean the same in GBK.
  platform::CodePage gbk;
  ASSERT_TRUE(platform::CodePage::ForName("GBK", &gbk).ok());
  struct Case {
    const char* name;
    std::string bytes;
    Users want;
  };
  // The truncated case keeps 40 bytes of its second entry, which hold the computer name and "bob"
  // in full, so the entry is dropped for its length and not for its text. The literal with \x01 is
  // split in two because a hex escape would otherwise take in the digits after it.
  const Case cases[] = {
      {"names padded with zeros", Entry("PC-01", "alice") + Entry("PC-02", "bob"),
       {{"PC-01", "alice"}, {"PC-02", "bob"}}},
      {"names padded with spaces", Entry("PC-01", "alice", ' '), {{"PC-01", "alice"}}},
      {"a name of all 32 bytes", Entry(std::string(32, 'W'), "admin"),
       {{std::string(32, 'W'), "admin"}}},
      {"GBK names under code page 936", Entry(kGbkComputer, kGbkUser), {{"电脑一", "张三"}}},
      {"an empty entry skipped", Entry("", "") + Entry("PC-01", "alice"), {{"PC-01", "alice"}}},
      {"a control character makes the entry unreadable",
       Entry("PC\x01" "01", "alice") + Entry("PC-02", "bob"), {{"PC-02", "bob"}}},
      {"bytes that are no GBK text make the entry unreadable",
       Entry("PC-01", "\xFF\xFF") + Entry("PC-02", "bob"), {{"PC-02", "bob"}}},
      {"a lead byte without its trail byte makes the entry unreadable",
       Entry("PC\xB5", "alice") + Entry("PC-02", "bob"), {{"PC-02", "bob"}}},
      {"no computer name: skipped", Entry("", "alice"), {}},
      {"no user name: the computer alone", Entry("PC-01", ""), {{"PC-01", ""}}},
      {"a truncated last entry skipped", Entry("PC-01", "alice") + Entry("PC-02", "bob").substr(0, 40),
       {{"PC-01", "alice"}}},
      {"the same user twice named once", Entry("PC-01", "alice") + Entry("PC-01", "alice"),
       {{"PC-01", "alice"}}},
      {"an empty file", "", {}},
      {"255 entries read", ManyEntries(255), ManyUsers(255)},
      {"entries past the 255th not read", ManyEntries(300), ManyUsers(255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    // The parser gets a view into c.bytes with its exact length, so zeros inside the data do not
    // end it. The comparison covers order as well as content.
    EXPECT_EQ(ParseLibraryUsers({data, c.bytes.size()}, gbk), c.want);
  }
}

TEST(LibraryUsers, TheUsersFileLiesBesideTheLibrary) {
  struct Case {
    const char* library;
    const char* users_file;
  };
  // A final .mdb in either letter case is replaced by .ldb; with another ending, or none, .ldb is
  // appended, so x.mdb.old becomes x.mdb.old.ldb.
  for (const Case& c : {Case{"C:\\P\\library\\00000000.mdb", "C:\\P\\library\\00000000.ldb"},
                        Case{"/p/acad/KVLIB.MDB", "/p/acad/KVLIB.ldb"},
                        Case{"/p/library", "/p/library.ldb"},
                        Case{"/p/x.mdb.old", "/p/x.mdb.old.ldb"}}) {
    EXPECT_EQ(UsersFilePath(c.library), c.users_file) << c.library;
  }
}

TEST(LibraryUsers, TheMessageNamesEveryUser) {
  // An entry without a user name prints the computer alone, with no space after it; an empty list
  // drops the parentheses too.
  EXPECT_EQ(LibraryInUseMessage("ceramic library", "C:\\L\\00000000.mdb",
                                {{"PC-01", "alice"}, {"PC-02", "bob"}, {"PC-03", ""}}),
            "ceramic library 'C:\\L\\00000000.mdb' is in use (PC-01 alice, PC-02 bob, PC-03): "
            "close the program that uses it and run the update again");
  EXPECT_EQ(LibraryInUseMessage("CAD library", "/p/kvlib.mdb", {}),
            "CAD library '/p/kvlib.mdb' is in use: close the program that uses it and run the "
            "update again");
}

}  // namespace
