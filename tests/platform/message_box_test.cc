#include "platform/message_box.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/file_system.h"
#include "platform/process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kExecutableSuffix[] = ".exe";
// A message box that is not quiet waits for a click on Windows: these tests
// keep them quiet there (the Windows end-to-end run presses one for real).
constexpr bool kBoxesWait = true;
#else
constexpr char kExecutableSuffix[] = "";
constexpr bool kBoxesWait = false;
#endif

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ApplicationTitle, IsTheExecutableNameWithoutExtension) {
  EXPECT_EQ(ApplicationTitle(), "platform_tests");
  EXPECT_EQ(FolderOf(ModuleFileName()) + kPathSeparator + "platform_tests" + kExecutableSuffix,
            ModuleFileName());
}

TEST(ShowMessage, GoesToStandardErrorAndIsAppendedToTheLog) {
  fs::path log = fs::temp_directory_path() / ("message-log-" + std::to_string(getpid()));
  fs::remove(log);
  for (bool quiet : {false, true}) {
    SetMessageOptions({log.string(), quiet || kBoxesWait});
    testing::internal::CaptureStderr();
    ShowMessage(quiet ? "second" : "Can not find file '/x/upgrade.mdb'");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              quiet ? "platform_tests: second\n"
                    : "platform_tests: Can not find file '/x/upgrade.mdb'\n");
  }
  SetMessageOptions({});
  std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ platform_tests: .*\n)");
  std::string text = Read(log);
  size_t cut = text.find('\n') + 1;
  EXPECT_TRUE(std::regex_match(text.substr(0, cut), line)) << text;
  EXPECT_TRUE(std::regex_match(text.substr(cut), line)) << text;
  EXPECT_NE(text.find("second"), std::string::npos);
  fs::remove(log);
}

TEST(ShowMessage, AnUnwritableLogIsSkipped) {
  SetMessageOptions({"/nonexistent-folder/log", kBoxesWait});
  testing::internal::CaptureStderr();
  ShowMessage("still shown");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "platform_tests: still shown\n");
  SetMessageOptions({});
}

}  // namespace
}  // namespace platform
