// The install locations read from the real registry (RegOpenKeyExW /
// RegQueryValueExW): the keys are written into this Wine prefix's
// HKEY_LOCAL_MACHINE under a branch of the test's own and removed after,
// in the 32-bit view (where the product's 32-bit installer writes them),
// the native one, or both.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/locations.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

constexpr char kUntouched[] = "untouched";

class RegistryLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    branch_ = "win-test-" + std::to_string(std::random_device{}());
  }
  void TearDown() override {
    for (REGSAM view : {REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
      HKEY software = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\VARazodova", 0, KEY_ALL_ACCESS | view,
                        &software) == ERROR_SUCCESS) {
        RegDeleteTreeA(software, branch_.c_str());
        RegCloseKey(software);
      }
    }
  }

  // Writes branch_\key_name\Location as wide text into one view.
  void PutWide(const char* key_name, const std::wstring& text, REGSAM view) {
    std::string path = std::string(kProductKeyPrefix) + branch_ + "\\" + key_name;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    ASSERT_EQ(RegSetValueExW(key, L"Location", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void DeleteKey(const char* key_name, REGSAM view) {
    std::string path = std::string(kProductKeyPrefix) + branch_ + "\\" + key_name;
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
  }

  // True when this process sees two registry views (a 64-bit process, or a
  // 32-bit one on 64-bit Windows); on 32-bit Windows there is only one.
  static bool TwoViews() {
    if (sizeof(void*) == 8) return true;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
  }

  // Writes branch\key_name\Location with the given type and bytes.
  void Put(const std::string& branch, const char* key_name, DWORD type, const void* data,
           DWORD size) {
    std::string path = std::string(kProductKeyPrefix) + branch + "\\" + key_name;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    ASSERT_EQ(RegSetValueExA(key, kLocationValueName, 0, type, static_cast<const BYTE*>(data),
                             size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void PutText(const char* key_name, const std::string& text, DWORD type = REG_SZ) {
    Put(branch_, key_name, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }

  std::string branch_;
};

// The product's keys are looked for where its 32-bit installer wrote them
// first, then in the native view; texts arrive as UTF-8 whatever the ANSI
// code page, characters beyond the BMP included.
TEST_F(RegistryLocationTest, ThirtyTwoBitViewFirstThenTheNativeOne) {
  const std::wstring unicode = L"C:\\\uD55C\uAD6D\uC5B4\\\U00020000\\\U0001F600";
  const std::string unicode_utf8 = "C:\\한국어\\𠀀\\😀";
  std::string location = kUntouched;

  PutWide("ceramic", unicode, KEY_WOW64_32KEY);
  EXPECT_EQ(ReadCeramicLocation(branch_.c_str(), location), 1);
  EXPECT_EQ(location, unicode_utf8);

  if (!TwoViews()) GTEST_SKIP() << "one registry view on this system";
  PutWide("ceramic", L"C:\\native", KEY_WOW64_64KEY);
  EXPECT_EQ(ReadCeramicLocation(branch_.c_str(), location), 1);
  EXPECT_EQ(location, unicode_utf8) << "the 32-bit view comes first";

  PutWide("general", L"C:\\native general", KEY_WOW64_64KEY);
  EXPECT_EQ(ReadGeneralLocation(branch_.c_str(), location), 1);
  EXPECT_EQ(location, "C:\\native general") << "the native view when the 32-bit one lacks the key";

  DeleteKey("ceramic", KEY_WOW64_32KEY);
  EXPECT_EQ(ReadCeramicLocation(branch_.c_str(), location), 1);
  EXPECT_EQ(location, "C:\\native");
}

TEST_F(RegistryLocationTest, TextValuesUpToTheBufferAreRead) {
  struct Case {
    size_t length;
    DWORD type;
    int result;
  } cases[] = {
      {10, REG_SZ, 1},
      {199, REG_SZ, 1},  // with its terminator exactly the 200-character buffer
      {200, REG_SZ, 0},
      {260, REG_SZ, 0},
      {12, REG_EXPAND_SZ, 1},
      {0, REG_SZ, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string folder = "C:\\" + std::string(c.length < 3 ? 0 : c.length - 3, 'x');
    folder.resize(c.length);
    PutText("ceramic", folder, c.type);
    PutText("general", folder + "", c.type);
    std::string ceramic = kUntouched;
    std::string general = kUntouched;
    EXPECT_EQ(ReadCeramicLocation(branch_.c_str(), ceramic), c.result);
    EXPECT_EQ(ReadGeneralLocation(branch_.c_str(), general), c.result);
    EXPECT_EQ(ceramic, c.result == 1 ? folder : kUntouched);
    EXPECT_EQ(general, c.result == 1 ? folder : kUntouched);
  }
}

TEST_F(RegistryLocationTest, MissingOrForeignValuesLeaveResultUntouched) {
  DWORD number = 42;
  Put(branch_, "ceramic", REG_DWORD, &number, sizeof number);
  std::string location = kUntouched;
  EXPECT_EQ(ReadCeramicLocation(branch_.c_str(), location), 0);
  EXPECT_EQ(location, kUntouched);

  // No general key in this branch; no branch at all.
  EXPECT_EQ(ReadGeneralLocation(branch_.c_str(), location), 0);
  EXPECT_EQ(ReadCeramicLocation((branch_ + "-missing").c_str(), location), 0);
  EXPECT_EQ(location, kUntouched);
}

TEST_F(RegistryLocationTest, BranchNameLongerThanKeyBufferIsRefused) {
  // 71 characters fill the 100-character key path of "...\general" with its
  // terminator.
  std::string fits = branch_ + std::string(71 - branch_.size(), 'b');
  std::string too_long = fits + "b";
  for (const std::string& branch : {fits, too_long}) {
    Put(branch, "general", REG_SZ, "C:\\x", 5);
  }
  std::string location;
  EXPECT_EQ(ReadGeneralLocation(fits.c_str(), location), 1);
  EXPECT_EQ(location, "C:\\x");
  location = kUntouched;
  EXPECT_EQ(ReadGeneralLocation(too_long.c_str(), location), 0);
  EXPECT_EQ(location, kUntouched);
  for (const std::string& branch : {fits, too_long}) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kProductKeyPrefix) + branch).c_str());
  }
}

}  // namespace
