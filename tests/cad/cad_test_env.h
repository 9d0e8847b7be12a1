// A scratch folder per test and the database layer's messages caught.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/db_messages.h"

namespace cad_test {

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to remove it before the object is destroyed;
    // a later message would otherwise reach a dead object.
    db::SetMessageSink([this](const std::string& text, db::MessageIcon) { shown.push_back(text); });
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      // Parameterized tests have slashes in their names, which would turn the folder into nested
      // ones.
      if (c == '/') c = '_';
    }
    scratch = std::filesystem::temp_directory_path() / ("cad_test_" + name);
    // Clears what an interrupted earlier run may have left behind.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
  }
  void TearDown() override {
    db::SetMessageSink(nullptr);
    std::filesystem::remove_all(scratch);
  }
  std::string Path(const std::string& name) const { return (scratch / name).string(); }

  std::filesystem::path scratch;
  std::vector<std::string> shown;  // message boxes of the database layer
};

}  // namespace cad_test
