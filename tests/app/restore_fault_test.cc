// Both restores when the disk runs out of space, in process through file
// systems that fail writes: a folder with a byte quota (a full disk), and
// the fault-injecting file system failing every write from the nth on.
// Whatever fails, each installed library is byte for byte the original or
// the complete result, nothing is left beside it, the temporary folder is
// empty, and with the log still writable the log says why. A full
// temporary folder makes the units it cannot carry skipped, named and
// counted; every other unit arrives with all its bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "../cad/support/cad_fixture.h"
#include "../ceramic/support/ceramic_library.h"
#include "../support/forwarding_file_system.h"
#include "../support/test_files.h"
#include "app/cad_restore.h"
#include "app/ceramic_restore.h"
#include "db/db_messages.h"
#include "db/library_table.h"
#include "platform/fault_file_system.h"
#include "platform/message_box.h"

namespace {

namespace fs = std::filesystem;
using ceramic_test::Row;
using platform::Status;
using test_files::ReadFile;
using test_files::SeededBytes;

// Writes that make the files of one folder hold more than `quota` bytes
// fail with NoSpace, as on a full disk; everything else passes through.
class FullFolderFileSystem final : public test_files::ForwardingFileSystem {
 public:
  // The quota is for the whole content of the folder, including files that were there before. The
  // base is not owned and has to outlive this object.
  FullFolderFileSystem(platform::FileSystem* base, fs::path folder, uint64_t quota)
      : ForwardingFileSystem(base), folder_(std::move(folder)), quota_(quota) {}

  // Files opened here are wrapped whatever their folder; the quota decides at each write. A
  // wrapper keeps a plain pointer to this object, so it may not be written through after the
  // object is gone.
  Status Open(const std::string& path, platform::OpenMode mode,
              std::unique_ptr<platform::RandomAccessFile>* file) override {
    std::unique_ptr<platform::RandomAccessFile> inner;
    PLATFORM_RETURN_IF_ERROR(base()->Open(path, mode, &inner));
    *file = std::make_unique<File>(this, std::move(inner));
    return Status::Ok();
  }

 private:
  class File final : public test_files::ForwardingFile {
   public:
    File(FullFolderFileSystem* owner, std::unique_ptr<platform::RandomAccessFile> inner)
        : ForwardingFile(std::move(inner)), owner_(owner) {}
    // Only growth is charged: 200 bytes at offset 900 of a 1000-byte file need 100 more.
    // Overwriting existing bytes works even in a full folder, as it would on a disk. A refused
    // write leaves the file as it was, with no part of it written.
    Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
      uint64_t size = 0;
      PLATFORM_RETURN_IF_ERROR(inner()->Size(&size));
      const uint64_t end = offset + data.size();
      // The first test also keeps end - size from wrapping around, since both are unsigned.
      // Filling the quota exactly is allowed.
      if (end > size && owner_->Holds(path()) && owner_->Used() + (end - size) > owner_->quota_) {
        return Status::NoSpace("cannot write '" + path() + "': No space left on device");
      }
      return inner()->WriteAt(offset, data);
    }

   private:
    FullFolderFileSystem* owner_;
  };

  // Compares path spelling and takes direct children only. The folder has to be given without a
  // trailing separator, because parent_path yields none.
  bool Holds(const std::string& path) const { return fs::path(path).parent_path() == folder_; }
  // Measured from the disk at each call, so deleted, renamed or shortened files give their room
  // back without any bookkeeping.
  uint64_t Used() const {
    uint64_t used = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.is_regular_file()) used += entry.file_size();
    }
    return used;
  }

  fs::path folder_;
  uint64_t quota_;
};

constexpr int kUnits = 40;
constexpr int kCells = 60;

class RestoreFaultTest : public ::testing::Test {
 protected:
  // The four libraries are built once for the suite; the tests work on copies and leave these
  // unchanged, so they also serve as the reference for rows.
  static void SetUpTestSuite() {
    fixtures_ = fs::temp_directory_path() / ("restore-fault-" + std::to_string(getpid()));
    fs::remove_all(fixtures_);
    fs::create_directories(fixtures_);
    using namespace ceramic_test;
    std::vector<Row> units;
    std::vector<Row> old_units;
    // The model size goes by id % 4: unit 4 has 2004 bytes, unit 1 has 6001, unit 2 has 10002 and
    // unit 3 has 14003. The test with a full temporary folder relies on this spread. The seed
    // offsets keep the three columns of a unit, and the units among themselves, on different
    // seeds.
    for (int id = 1; id <= kUnits; ++id) {
      units.push_back({{"id", I32(id)}, {"groupid", I32(2)}, {"name", Text("新" + std::to_string(id))},
                       {"class", Text("C1")},
                       {"viewfile", Bytes(SeededBytes(3000, id))},
                       {"texfile", Bytes(SeededBytes(500, id + 100))},
                       {"modfile", Bytes(SeededBytes(2000 + (id % 4) * 4000 + id, id + 200))}});
      // Even ids are already installed, with other names and much shorter data, so the restore
      // meets 20 units to update and 20 to insert.
      if (id % 2 == 0) {
        old_units.push_back({{"id", I32(id)}, {"groupid", I32(0)}, {"name", Text("旧")},
                             {"viewfile", Bytes(SeededBytes(100, id + 300))},
                             {"modfile", Bytes(SeededBytes(200, id + 400))}});
      }
    }
    std::vector<Row> groups = {
        {{"groupid", I32(1)}, {"parentid", I32(0)}, {"groupname", Text("卫浴")}},
        {{"groupid", I32(2)}, {"parentid", I32(1)}, {"groupname", Text("面盆")}}};
    // The second row has a null class, so the restore also meets a row without that text.
    std::vector<Row> classes = {{{"id", I32(1)}, {"class", Text("C1")}, {"name", Text("类")}},
                                {{"id", I32(2)}, {"class", Null()}, {"name", Text("无")}}};
    ASSERT_TRUE(CreateCeramicLibrary((fixtures_ / "upgrade.mdb").string(),
                                     {{"unit", units}, {"tree", groups}, {"tree0", classes}})
                    .ok());
    ASSERT_TRUE(
        CreateCeramicLibrary((fixtures_ / "00000000.mdb").string(), {{"unit", old_units}}).ok());
    cad_test::CadLibrary update;
    update.groups = {{1, 0, "Mech"}, {2, 1, "Bolts"}};
    cad_test::CadLibrary installed;
    installed.groups = {{1, 0, "Mech"}};
    for (int i = 0; i < kCells; ++i) {
      update.cells.push_back(cad_test::CellRow{2, "c\\" + std::to_string(i) + ".dwg", "new", 1,
                                               "u", "i", std::nullopt, 0});
      // Every third drawing, 20 of the 60, is installed already under a path that differs only in
      // the case of its first letter.
      if (i % 3 == 0) {
        installed.cells.push_back(cad_test::CellRow{1, "C\\" + std::to_string(i) + ".dwg", "old",
                                                    2, "v", std::nullopt, 5, 0});
      }
    }
    ASSERT_TRUE(cad_test::CreateCadLibrary((fixtures_ / "upgradecad.mdb").string(), update).ok());
    ASSERT_TRUE(cad_test::CreateCadLibrary((fixtures_ / "kvlib.mdb").string(), installed).ok());
  }
  static void TearDownTestSuite() { fs::remove_all(fixtures_); }

  void SetUp() override {
    // Swallows database messages, so a failing restore does not stop the test with a dialog.
    db::SetMessageSink([](const std::string&, db::MessageIcon) {});
    // Each test has its own folder, named after it, below the shared fixtures.
    root_ = fixtures_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // An empty string stands for a variable that was not set; TearDown then removes it again.
    old_tmpdir_ = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
    Install();
  }
  void TearDown() override {
    // Also runs when an ASSERT ended the test early, so the process-wide settings are put back
    // here whatever the test did.
    platform::FileSystem::SetDefault(nullptr);
    platform::SetMessageOptions({});
    db::SetMessageSink(nullptr);
    if (old_tmpdir_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    }
    fs::remove_all(root_);
  }

  // Gives a fresh installation with both originals, an empty temporary folder and no log. The
  // loops call it before each run, so neither a restored library nor an old log line can pass for
  // a result of the current run.
  void Install() {
    fs::remove_all(root_);
    for (const char* folder : {"bin", "lib", "cad", "tmp", "log"}) {
      fs::create_directories(root_ / folder);
    }
    fs::copy_file(fixtures_ / "upgrade.mdb", root_ / "bin/upgrade.mdb");
    fs::copy_file(fixtures_ / "upgradecad.mdb", root_ / "bin/upgradecad.mdb");
    fs::copy_file(fixtures_ / "00000000.mdb", Ceramic());
    fs::copy_file(fixtures_ / "kvlib.mdb", Cad());
    // Sends temporary files into the test's own folder, where TemporaryFiles looks for them.
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    platform::MessageOptions options;
    // The log has a folder of its own, so a quota on lib, cad or tmp does not stop it, and it does
    // not count as a file left beside a library.
    options.log_path = (root_ / "log/updater.log").string();
    options.quiet = true;
    platform::SetMessageOptions(options);
  }

  fs::path Ceramic() const { return root_ / "lib/00000000.mdb"; }
  fs::path Cad() const { return root_ / "cad/kvlib.mdb"; }
  std::string Log() const { return ReadFile(root_ / "log/updater.log"); }

  // Both restores through fs (nullptr: the real file system).
  void Restore(platform::FileSystem* fs) {
    // The parameter hides the namespace alias fs within this function. The default is reset at the
    // end because callers pass objects from their own stack.
    platform::FileSystem::SetDefault(fs);
    RestoreCeramicLibrary((root_ / "bin/upgrade.mdb").string(), Ceramic().string());
    // Drops the libraries kept from the first restore before the second one starts.
    db::ClearLibrariesForTesting();
    RestoreCadLibrary((root_ / "bin/upgradecad.mdb").string(), Cad().string());
    platform::FileSystem::SetDefault(nullptr);
  }

  // Files in the folder other than the library.
  static std::vector<std::string> Beside(const fs::path& library) {
    // Returns names rather than a count, so that a failure can show what was left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(library.parent_path())) {
      if (entry.path() != library) names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> names;
    // Searches subfolders as well, but counts regular files only: an empty subfolder is no
    // leftover here.
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "tmp")) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The results of an undisturbed restore of this installation.
  void Results(std::string* ceramic, std::string* cad) {
    // The callers compare whole files with these results, so they rely on a restore giving the
    // same bytes each time. Install puts the originals back afterwards.
    Restore(nullptr);
    *ceramic = ReadFile(Ceramic());
    *cad = ReadFile(Cad());
    Install();
  }

  static inline fs::path fixtures_;
  fs::path root_;
  std::string old_tmpdir_;
};

// The library's folder full at quotas from "no room for the copy" to "room
// for everything but the compaction" and beyond.
TEST_F(RestoreFaultTest, AFullLibraryFolderLeavesTheOriginalOrTheResult) {
  std::string ceramic_result;
  std::string cad_result;
  Results(&ceramic_result, &cad_result);
  // Read after Results, which has installed the originals again.
  const std::string ceramic_before = ReadFile(Ceramic());
  const std::string cad_before = ReadFile(Cad());
  std::set<std::string> outcomes;
  // Each share is the room left besides the original: with a library of 100 KB, 0.0 allows no
  // growth at all and 1.5 allows 150 KB more.
  for (double share : {0.0, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 20.0, 50.0}) {
    SCOPED_TRACE("quota " + std::to_string(share) + " times the library");
    Install();
    const auto quota = static_cast<uint64_t>(share * static_cast<double>(ceramic_before.size()));
    // The original lies in the folder and counts as used, so its size is added to the room
    // granted.
    FullFolderFileSystem ceramic_full(platform::FileSystem::Real(), root_ / "lib",
                                      ceramic_before.size() + quota);
    platform::FileSystem::SetDefault(&ceramic_full);
    RestoreCeramicLibrary((root_ / "bin/upgrade.mdb").string(), Ceramic().string());
    db::ClearLibrariesForTesting();
    // The CAD library gets a limit from its own size, so each library meets the same share of room
    // whatever the other one's size.
    FullFolderFileSystem cad_full(platform::FileSystem::Real(), root_ / "cad",
                                  cad_before.size() + static_cast<uint64_t>(
                                      share * static_cast<double>(cad_before.size())));
    platform::FileSystem::SetDefault(&cad_full);
    RestoreCadLibrary((root_ / "bin/upgradecad.mdb").string(), Cad().string());
    platform::FileSystem::SetDefault(nullptr);

    const std::string ceramic = ReadFile(Ceramic());
    const std::string cad = ReadFile(Cad());
    const std::string log = Log();
    if (ceramic == ceramic_before) {
      // An unchanged library is accepted only together with its reason in the log, so a restore
      // that silently did nothing fails here.
      EXPECT_NE(log.find("ceramic restore: the library is unchanged: "), std::string::npos) << log;
      EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
      outcomes.insert("ceramic unchanged");
    } else if (ceramic == ceramic_result) {
      outcomes.insert("ceramic restored");
    } else {
      // Only the compaction found no room: the merged copy took the place.
      EXPECT_NE(log.find("ceramic compaction skipped: "), std::string::npos) << log;
      // The bytes match neither known file here, so the rows are counted instead. The installed
      // ids are a subset of the update's, so a full merge has as many units as the update, 40.
      EXPECT_EQ(ceramic_test::ReadTable(Ceramic().string(), "unit").size(),
                ceramic_test::ReadTable(
                    (fixtures_ / "upgrade.mdb").string(), "unit").size() + 0u);
      outcomes.insert("ceramic merged, not compacted");
    }
    if (cad == cad_before) {
      EXPECT_NE(log.find("kvlib.mdb: unchanged: "), std::string::npos) << log;
      outcomes.insert("CAD unchanged");
    } else {
      // There is no third state for the CAD library: what is not the original has to be the
      // complete result.
      EXPECT_EQ(cad, cad_result);
      outcomes.insert("CAD restored");
    }
    // The streamed part is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(Beside(Ceramic()).empty()) << Beside(Ceramic()).front();
    EXPECT_TRUE(Beside(Cad()).empty()) << Beside(Cad()).front();
    EXPECT_TRUE(TemporaryFiles().empty()) << TemporaryFiles().front();
  }
  for (const std::string& outcome : outcomes) std::printf("outcome: %s\n", outcome.c_str());
  // The quotas reach every outcome.
  for (const char* outcome : {"ceramic unchanged", "ceramic restored", "CAD unchanged",
                              "CAD restored"}) {
    // Without this the loop could pass with quotas that all end the same way. The merged but not
    // compacted outcome is only printed, not required.
    EXPECT_TRUE(outcomes.count(outcome)) << outcome;
  }
}

// Every write from the nth on fails (the log's too), for n across the run.
TEST_F(RestoreFaultTest, WritesFailingFromAnyMomentOnLeaveTheOriginalOrTheResult) {
  std::string ceramic_result;
  std::string cad_result;
  Results(&ceramic_result, &cad_result);
  const std::string ceramic_before = ReadFile(Ceramic());
  const std::string cad_before = ReadFile(Cad());
  // Passes everything through and counts the writes of a full run, which gives the range of n for
  // the loop.
  platform::FaultFileSystem counter(platform::FileSystem::Real());
  Restore(&counter);
  const int writes = counter.Count(platform::FaultFileSystem::Op::kWrite);
  // Keeps the chosen moments from collapsing onto a few writes.
  ASSERT_GT(writes, 10);
  for (int i = 0; i <= 12; ++i) {
    // Spreads 13 moments from the first write to the last: with 100 writes, n is 1, 9, 17 and so
    // on up to 100. Multiplying before dividing makes the last step land exactly on the last
    // write.
    const int nth = 1 + i * (writes - 1) / 12;
    SCOPED_TRACE("writes fail from the " + std::to_string(nth) + "th of " +
                 std::to_string(writes));
    Install();
    platform::FaultFileSystem fault(platform::FileSystem::Real());
    // Sticky, so the failure lasts as on a disk that stays full; a single failed write could be
    // followed by a cleanup that succeeds in writing.
    fault.FailOn(platform::FaultFileSystem::Op::kWrite, nth,
                 Status::NoSpace("No space left on device"), /*sticky=*/true);
    Restore(&fault);
    const std::string ceramic = ReadFile(Ceramic());
    const std::string cad = ReadFile(Cad());
    // The log may be cut off too, so only the files are judged. A merged but uncompacted library,
    // accepted in the quota test, is a failure here.
    EXPECT_TRUE(ceramic == ceramic_before || ceramic == ceramic_result);
    EXPECT_TRUE(cad == cad_before || cad == cad_result);
    EXPECT_TRUE(Beside(Ceramic()).empty()) << Beside(Ceramic()).front();
    EXPECT_TRUE(Beside(Cad()).empty()) << Beside(Cad()).front();
    EXPECT_TRUE(TemporaryFiles().empty()) << TemporaryFiles().front();
  }
}

// The temporary folder full: the units whose files do not fit are skipped,
// named and counted; every unit written has all its bytes.
TEST_F(RestoreFaultTest, AFullTemporaryFolderSkipsAndCountsTheUnitsItCannotCarry) {
  std::string folder;
  ASSERT_TRUE(platform::FileSystem::Real()->TemporaryFolder(&folder).ok());
  // Removes the trailing separator. With it the folder would not equal any parent_path, Holds
  // would be false throughout and the quota would have no effect.
  folder.pop_back();
  // Room for the files of the units with the smaller models only.
  FullFolderFileSystem full(platform::FileSystem::Real(), folder, 9000);
  platform::FileSystem::SetDefault(&full);
  RestoreCeramicLibrary((root_ / "bin/upgrade.mdb").string(), Ceramic().string());
  platform::FileSystem::SetDefault(nullptr);
  db::ClearLibrariesForTesting();

  const std::string log = Log();
  // The matches point into log, which therefore has to stay alive and unchanged while m is read.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("(\\d+) units updated, (\\d+) inserted, "
                                                   "(\\d+) skipped")))
      << log;
  const int skipped = std::stoi(m[3]);
  // Each of the 40 units falls under exactly one of the three counts, so none is lost without
  // being reported.
  EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]) + skipped, kUnits) << log;
  std::vector<Row> source = ceramic_test::ReadTable((fixtures_ / "upgrade.mdb").string(), "unit");
  // Read from the fixture, since the installed copy has been changed by the restore.
  std::vector<Row> before = ceramic_test::ReadTable((fixtures_ / "00000000.mdb").string(), "unit");
  std::vector<Row> after = ceramic_test::ReadTable(Ceramic().string(), "unit");
  int named = 0;
  for (const Row& unit : source) {
    const int32_t id = static_cast<int32_t>(unit.at("id").as_int());
    const Row* merged = ceramic_test::FindRow(after, "id", id);
    // The word after the number keeps unit 1 from matching the line of unit 11.
    const bool was_skipped =
        log.find("unit " + std::to_string(id) + " skipped: ") != std::string::npos;
    if (was_skipped) {
      ++named;
      // A skipped unit is as it was: absent, or the installed library's row.
      const Row* old = ceramic_test::FindRow(before, "id", id);
      // Both rows exist or neither does; after this, a non-null old means that merged can be read
      // as well.
      ASSERT_EQ(merged == nullptr, old == nullptr) << id;
      if (old != nullptr) {
        EXPECT_EQ(merged->at("name").as_text(), old->at("name").as_text()) << id;
        EXPECT_EQ(merged->at("modfile").as_bytes(), old->at("modfile").as_bytes()) << id;
      }
      continue;
    }
    ASSERT_NE(merged, nullptr) << id;
    // Compares whole values, so data cut short by a full temporary folder would show here even
    // though the unit was counted as written.
    for (const char* column : {"viewfile", "texfile", "modfile"}) {
      EXPECT_EQ(merged->at(column).as_bytes(), unit.at(column).as_bytes()) << id << column;
    }
  }
  std::printf("%d of %d units skipped\n", skipped, kUnits);
  // Ties the number in the summary to the units named one by one in the log.
  EXPECT_EQ(named, skipped);
  // Some units have to be skipped and some carried; otherwise one of the two branches above would
  // have checked nothing.
  EXPECT_GT(skipped, 0);
  EXPECT_LT(skipped, kUnits);
  EXPECT_NE(log.find("cannot be saved to a file: "), std::string::npos) << log;
  EXPECT_TRUE(TemporaryFiles().empty()) << TemporaryFiles().front();
}

}  // namespace
