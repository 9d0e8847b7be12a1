#include "platform/message_box.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// One entry of the log is one line, whatever the text holds: a message box's
// several lines and an error text with tabs alike.
TEST(FormatLogLine, IsOneLineWhateverTheText) {
  EXPECT_EQ(FormatLogLine("T", "app", "plain"), "T app: plain\n");
  EXPECT_EQ(FormatLogLine("T", "app", "a\nb"), "T app: a b\n");
  EXPECT_EQ(FormatLogLine("T", "app", "Error\r\n\tCode = 1\n"), "T app: Error   Code = 1 \n");
  EXPECT_EQ(FormatLogLine("T", "app", ""), "T app: \n");
}

// The log keeps a multi-line message as one line; standard error shows it as
// the box would.
TEST(ShowMessage, AMultiLineMessageIsOneLineOfTheLog) {
  fs::path log = fs::temp_directory_path() / ("message-lines-" + std::to_string(getpid()));
  fs::remove(log);
  SetMessageOptions({log.string(), true});
  testing::internal::CaptureStderr();
  ShowMessage("first\n\tsecond");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "platform_tests: first\n\tsecond\n");
  LogLine("third\r\nfourth");
  SetMessageOptions({});
  const std::string text = Read(log);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find(" platform_tests: first  second\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" platform_tests: third  fourth\n"), std::string::npos) << text;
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
