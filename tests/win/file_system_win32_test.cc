// The Win32 copy (CopyFileA to a temporary name, flushed, renamed): a
// read-only library is copied whole, keeps its attribute in the copy, and
// leaves no temporary name behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/file_system.h"
#include "platform/win32/windows_api.h"  // no CopyFile -> CopyFileA macro

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(Win32Copy, ReadOnlySourceIsCopiedWholeWithNoTemporaryLeft) {
  fs::path dir = fs::temp_directory_path() / ("copy-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::string from = (dir / "00000000.mdb").string();
  std::string to = from + ".bak";
  std::ofstream(from, std::ios::binary) << std::string(1 << 20, 'j') << "end";
  std::ofstream(to, std::ios::binary) << "old backup";
  ASSERT_TRUE(SetFileAttributesA(from.c_str(), FILE_ATTRIBUTE_READONLY));

  ASSERT_TRUE(FileSystem::Real()->CopyFile(from, to, /*overwrite=*/true).ok());
  std::ifstream in(to, std::ios::binary);
  std::string copied((std::istreambuf_iterator<char>(in)), {});
  in.close();
  EXPECT_EQ(copied, std::string(1 << 20, 'j') + "end");
  EXPECT_NE(GetFileAttributesA(to.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);

  // Without overwrite an existing target stays.
  EXPECT_EQ(FileSystem::Real()->CopyFile(from, to, false).code(), StatusCode::kAlreadyExists);

  for (const std::string& path : {from, to}) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform
