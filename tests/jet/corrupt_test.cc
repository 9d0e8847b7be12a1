// Corrupt and truncated copies of the corpus: every one opens and scans to
// an error or to the end, never a crash (run under ASan/UBSan in CI).
#include <gtest/gtest.h>

#include <random>

#include "support/corpus.h"
#include "support/memory_file_system.h"
#include "support/scan.h"

namespace jet_test {
namespace {

constexpr size_t kPageSize = 4096;
constexpr int kMutantsPerFile = 120;

// Runs the scan and checks that a failure carries a message naming the file.
void ScanExpectingNoCrash(MemoryFileSystem* fs, const std::string& path,
                          const std::string& password, const std::string& what) {
  ScanTotals totals;
  platform::Status s = ScanEverything(fs, path, password, &totals);
  if (!s.ok()) {
    EXPECT_FALSE(s.message().empty()) << what;
    EXPECT_NE(s.message().find(path), std::string::npos) << what << ": " << s.ToString();
  }
}

TEST(CorruptTest, TruncatedCopies) {
  JET_TEST_REQUIRE_CORPUS();
  MemoryFileSystem fs;
  for (const std::string& rel : Jet4CorpusFiles()) {
    std::vector<uint8_t> bytes = ReadWholeFile(CorpusFile(rel));
    size_t pages = bytes.size() / kPageSize;
    for (size_t cut = 0; cut <= pages && cut < 64; ++cut) {
      for (size_t extra : {size_t{0}, kPageSize / 2}) {
        size_t size = std::min(bytes.size(), cut * kPageSize + extra);
        fs.Put("/t.mdb", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
        ScanExpectingNoCrash(&fs, "/t.mdb", PasswordFor(rel), rel + " cut at " + std::to_string(size));
      }
    }
  }
}

TEST(CorruptTest, MutatedCopies) {
  JET_TEST_REQUIRE_CORPUS();
  MemoryFileSystem fs;
  std::mt19937 rng(20261215);
  for (const std::string& rel : Jet4CorpusFiles()) {
    const std::vector<uint8_t> original = ReadWholeFile(CorpusFile(rel));
    if (original.size() > 400 * 1024) continue;  // keep the test quick
    const size_t pages = original.size() / kPageSize;
    for (int m = 0; m < kMutantsPerFile; ++m) {
      std::vector<uint8_t> bytes = original;
      int edits = 1 + static_cast<int>(rng() % 12);
      for (int e = 0; e < edits; ++e) {
        // Mostly structure: page headers, row directories, definition pages.
        size_t page = 1 + rng() % (pages - 1);
        size_t offset = rng() % 3 == 0 ? rng() % 64 : rng() % kPageSize;
        size_t at = page * kPageSize + offset;
        switch (rng() % 4) {
          case 0: bytes[at] = static_cast<uint8_t>(rng()); break;
          case 1: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 2: bytes[at] = 0xFF; break;
          default: bytes[at] = 0x00; break;
        }
      }
      fs.Put("/m.mdb", std::move(bytes));
      ScanExpectingNoCrash(&fs, "/m.mdb", PasswordFor(rel), rel + " mutant " + std::to_string(m));
    }
  }
}

}  // namespace
}  // namespace jet_test
