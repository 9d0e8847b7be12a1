// The install locations read from the real registry (RegOpenKeyExA /
// RegQueryValueExA): the keys are written into this Wine prefix's
// HKEY_LOCAL_MACHINE under a branch of the test's own and removed after.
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
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kProductKeyPrefix) + branch_).c_str());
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

TEST_F(RegistryLocationTest, TextValuesUpToTheBufferAreRead) {
  struct Case {
    size_t length;
    DWORD type;
    int result;
  } cases[] = {
      {10, REG_SZ, 1},
      {199, REG_SZ, 1},  // with its terminator exactly the 200-byte buffer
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
  // 71 bytes fill the 100-byte key path of "...\general" with its terminator.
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
