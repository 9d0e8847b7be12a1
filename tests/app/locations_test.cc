/*
 * Looks up locations in a registry built in memory from a registry file's text, and checks the
 * path helpers against the real executable and temporary folders. The fixture parses the text with
 * its current code page and installs the result as the process-wide default, from which the
 * lookups read. A test therefore chooses the code page first, installs the text second and reads
 * last.
 */
#include "app/locations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

// Installs a registry made of a registry file's text for one test.
class LocationTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from this helper only, not from the test. The default registry is
  // set as a raw pointer, so registry_ has to own the object for as long as lookups run.
  void Use(const std::string& file_text) {
    platform::RegFile file;
    platform::Status s = platform::RegFile::Parse(file_text, code_page_, &file);
    ASSERT_TRUE(s.ok()) << s.ToString();
    registry_ = std::make_unique<platform::RegFileRegistry>(std::move(file));
    platform::Registry::SetDefault(registry_.get());
  }
  // Runs before the fixture's members are destroyed, so the default does not outlive the registry
  // it points to.
  void TearDown() override { platform::Registry::SetDefault(nullptr); }

  platform::CodePage code_page_;  // ASCII is enough here
  std::unique_ptr<platform::RegFileRegistry> registry_;
};

// Yields a section header with its line end; the value lines appended after it belong to that key
// until the next header.
std::string Key(const std::string& branch, const char* area) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\" + branch + "\\" + area + "]\n";
}

TEST_F(LocationTest, ReadsEachAreaOrLeavesTheResultAlone) {
  const std::string long_ok(71, 'b');   // key path of 99 characters
  const std::string too_long(72, 'b');  // 100: no room for the terminator
  // The same limit for values, at 200 units with the terminator: 199 are read, 200 are refused.
  const std::string loc199(199, 'L');
  const std::string loc200(200, 'L');
  // Characters count as the wide calls count them: a Chinese character is
  // one unit (three UTF-8 bytes), an emoji two.
  std::string cjk199;
  // 597 bytes but 199 units, so a limit counted in bytes would refuse it.
  for (int i = 0; i < 199; ++i) cjk199 += "陶";
  // One unit for the x and two for each of 99 emoji make 199. Replacing the x by another emoji
  // gives 200.
  std::string emoji199 = "x";
  for (int i = 0; i < 99; ++i) emoji199 += "😀";
  const std::string emoji200 = emoji199.substr(1) + "😀";
  std::string cjk71;
  for (int i = 0; i < 71; ++i) cjk71 += "产";
  const std::string cjk72 = cjk71 + "品";
  // Has to come before Use, which decodes the Chinese keys and values with this code page.
  ASSERT_TRUE(platform::CodePage::ForName("UTF-8", &code_page_).ok());  // the file's text
  // The sections differ in one point each: a missing area, a missing value, a wrong type, or a
  // length on either side of a limit. The hex(2) bytes spell %R%, which comes back without being
  // expanded. The last key has no branch level, for the case of an empty branch.
  Use("REGEDIT4\n" + Key("P", "ceramic") + "\"Location\"=\"/srv/ceramic\"\n" +
      Key("P", "general") + "\"Location\"=\"/srv/general/\"\n" +
      Key("Only", "ceramic") + "\"Location\"=\"/only\"\n" +
      Key("NoValue", "ceramic") + "\"Other\"=\"x\"\n" +
      Key("Dword", "ceramic") + "\"Location\"=dword:00000001\n" +
      Key("Binary", "ceramic") + "\"Location\"=hex:2f,00\n" +
      Key("Expand", "ceramic") + "\"Location\"=hex(2):25,52,25,00\n" +
      Key("L199", "ceramic") + "\"Location\"=\"" + loc199 + "\"\n" +
      Key("L200", "ceramic") + "\"Location\"=\"" + loc200 + "\"\n" +
      Key("C199", "ceramic") + "\"Location\"=\"" + cjk199 + "\"\n" +
      Key("E199", "ceramic") + "\"Location\"=\"" + emoji199 + "\"\n" +
      Key("E200", "ceramic") + "\"Location\"=\"" + emoji200 + "\"\n" +
      Key(cjk71, "ceramic") + "\"Location\"=\"/cjk\"\n" +
      Key(cjk72, "ceramic") + "\"Location\"=\"/cjk-too-long\"\n" +
      Key(long_ok, "ceramic") + "\"Location\"=\"/long\"\n" +
      Key(too_long, "ceramic") + "\"Location\"=\"/too-long\"\n" +
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\ceramic]\n\"Location\"=\"/no-branch\"\n");

  struct Case {
    std::string branch;
    bool general;
    int result;
    std::string location;  // "unchanged" when the result is 0
  } cases[] = {
      {"P", false, 1, "/srv/ceramic"},
      {"p", false, 1, "/srv/ceramic"},  // key names ignore case
      {"P", true, 1, "/srv/general/"},
      {"Only", true, 0, "unchanged"},
      {"Missing", false, 0, "unchanged"},
      {"NoValue", false, 0, "unchanged"},
      {"Dword", false, 0, "unchanged"},
      {"Binary", false, 0, "unchanged"},
      {"Expand", false, 1, "%R%"},
      {"L199", false, 1, loc199},
      {"L200", false, 0, "unchanged"},
      {"C199", false, 1, cjk199},
      {"E199", false, 1, emoji199},
      {"E200", false, 0, "unchanged"},
      {cjk71, false, 1, "/cjk"},
      {cjk72, false, 0, "unchanged"},
      {long_ok, false, 1, "/long"},
      {too_long, false, 0, "unchanged"},
      {"", false, 0, "unchanged"},  // "VARazodova\\\\ceramic" is not that key
  };
  for (const Case& c : cases) {
    // Set anew for each case, so a lookup that fails but still writes to its result is noticed.
    std::string location = "unchanged";
    int result = c.general ? ReadGeneralLocation(c.branch.c_str(), location)
                           : ReadCeramicLocation(c.branch.c_str(), location);
    EXPECT_EQ(result, c.result) << c.branch;
    EXPECT_EQ(location, c.location) << c.branch;
  }
}

TEST_F(LocationTest, ReadsTheVersion5FileInUtf16) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n" + Key("P", "general") +
                     "\"Location\"=\"/srv/\xC3\xA9t\xC3\xA9\"\r\n";  // été
  // The byte order mark of little-endian UTF-16; the loop then writes each unit low byte first to
  // match it.
  std::string file = "\xFF\xFE";
  for (char16_t c : platform::Utf8ToUtf16(text)) {
    file.push_back(static_cast<char>(c & 0xFF));
    file.push_back(static_cast<char>(c >> 8));
  }
  // In this code page é is the single byte E9, so a result converted to the code page would differ
  // from the two UTF-8 bytes expected below.
  ASSERT_TRUE(platform::CodePage::ForName("ISO-8859-1", &code_page_).ok());
  Use(file);
  std::string location;
  EXPECT_EQ(ReadGeneralLocation("P", location), 1);
  EXPECT_EQ(location, "/srv/\xC3\xA9t\xC3\xA9");  // UTF-8, whatever the code page
}

TEST(ModuleFolder, IsTheExecutablesFolderWithoutSeparator) {
  std::string folder = "x";
  // The suffix brings its own separator, so a folder ending in one would double it.
  GetModuleFolder(folder);
#ifdef _WIN32
  EXPECT_EQ(folder + "\\app_tests.exe", platform::ModuleFileName());
  EXPECT_EQ(folder + kCeramicUpdateSuffix, folder + "\\upgrade.mdb");
#else
  EXPECT_EQ(folder + "/app_tests", platform::ModuleFileName());
  EXPECT_EQ(folder + kCeramicUpdateSuffix, folder + "/upgrade.mdb");
#endif
}

TEST(PathExists, FilesAndFolders) {
  // The process id keeps test runs going on at the same time apart.
  fs::path dir = fs::temp_directory_path() / ("exists-" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // looked for.
  std::ofstream((dir / "f").string()) << "x";
  EXPECT_EQ(PathExists((dir / "sub").string()), 1);
  EXPECT_EQ(PathExists((dir / "f").string()), 1);
  EXPECT_EQ(PathExists(dir.string() + "//f"), 1);  // a doubled separator names the same file
  EXPECT_EQ(PathExists((dir / "none").string()), 0);
  fs::remove_all(dir);
}

}  // namespace
