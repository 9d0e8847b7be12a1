// Test helpers: where the shared corpus is, and scratch files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet_test {

// The shared folder (LIBUPDATER_SHARED, else the compile-time default);
// empty when it has no corpus/.
std::string SharedDir();
// Full path of a corpus file ("jackcess/testV2000.mdb"); empty when the
// corpus is missing or the file is not there.
std::string CorpusFile(const std::string& relative);
// Every Jet 4 .mdb of the corpus (relative names), sorted; empty without it.
std::vector<std::string> Jet4CorpusFiles();

std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Writes bytes to a fresh file under the test's scratch folder; returns its path.
std::string WriteScratchFile(const std::string& name, const std::vector<uint8_t>& bytes);

// The password of the corpus files that have one.
inline constexpr char kCorpusPassword[] = "password";
// Password to open a corpus file with ("" when it has none).
std::string PasswordFor(const std::string& relative);

}  // namespace jet_test

#define JET_TEST_REQUIRE_CORPUS()                                                      \
  do {                                                                                 \
    if (::jet_test::SharedDir().empty()) {                                             \
      GTEST_SKIP() << "shared corpus not found (set LIBUPDATER_SHARED): skipping";     \
    }                                                                                  \
  } while (0)
