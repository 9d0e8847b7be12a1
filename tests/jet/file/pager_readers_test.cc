// The pager and the other programs at the file: a read-only open changes
// nothing beside the file; a reader holds off the writer's checkpoints (or
// gets Busy while one runs), so it always reads one committed state; a log
// replay that cannot finish leaves the file as it found it where it can and
// is never reported as an open.
#include <gtest/gtest.h>

#include <filesystem>

#include "crash/counter_workload.h"
#include "jet/database.h"
#include "jet/file/pager.h"
#include "jet/schema/database_builder.h"
#include "platform/fault_file_system.h"
#include "support/memory_file_system.h"

namespace {

using jet::Pager;
using jet::PagerOptions;
using platform::FaultFileSystem;
using platform::FileLock;
using platform::LockMode;
using platform::OpenMode;
using platform::Status;
using platform::StatusCode;

constexpr char kPath[] = "/db/lib.mdb";
// About one checkpoint every eight commits of the counter workload.
constexpr uint64_t kCheckpointLogBytes = 600;

PagerOptions Writing(int lock_wait_ms = 0) {
  PagerOptions o;
  o.writable = true;
  o.checkpoint_log_bytes = kCheckpointLogBytes;
  o.lock_wait_ms = lock_wait_ms;
  return o;
}

PagerOptions Reading(int lock_wait_ms = 0) {
  PagerOptions o;
  o.lock_wait_ms = lock_wait_ms;
  return o;
}

Status RunCommits(Pager* pager, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i <= to; ++i) {
    PLATFORM_RETURN_IF_ERROR(pager->BeginTransaction());
    PLATFORM_RETURN_IF_ERROR(jet_crash::WriteCommit(pager, i));
    PLATFORM_RETURN_IF_ERROR(pager->Commit());
  }
  return Status::Ok();
}

std::vector<uint8_t> StateAfter(uint32_t k) {
  std::vector<uint8_t> image = jet_crash::InitialFile();
  jet_crash::ApplyCommits(&image, 0, k);
  return image;
}

// Every page of an open pager, in order.
Status ReadAll(Pager* pager, std::vector<uint8_t>* image) {
  pager->Configure(jet_crash::kPageSize, 0);
  image->clear();
  for (uint32_t p = 0; p < pager->page_count(); ++p) {
    jet::PageRef page;
    PLATFORM_RETURN_IF_ERROR(pager->ReadPage(p, &page));
    image->insert(image->end(), page->bytes.begin(), page->bytes.end());
  }
  return Status::Ok();
}

std::vector<uint8_t> Bytes(platform::FileSystem* fs, const std::string& path) {
  std::unique_ptr<platform::RandomAccessFile> f;
  if (!fs->Open(path, OpenMode::kReadOnly, &f).ok()) return {};
  uint64_t size = 0;
  if (!f->Size(&size).ok()) return {};
  std::vector<uint8_t> out(static_cast<size_t>(size));
  size_t got = 0;
  if (!f->ReadAt(0, out, &got).ok()) return {};
  out.resize(got);
  return out;
}

class PagerReadersTest : public ::testing::Test {
 protected:
  PagerReadersTest() : faults_(&memory_) { memory_.Put(kPath, jet_crash::InitialFile()); }

  // Leaves the file with commits 1..n, the last `in_log` of them only in the
  // log of a writer that stopped (killed) before putting them into the file.
  void LeavePendingLog(uint32_t n, uint32_t in_log) {
    PagerOptions o = Writing();
    o.checkpoint_log_bytes = 1u << 30;
    std::unique_ptr<Pager> writer;
    ASSERT_TRUE(Pager::Open(&faults_, kPath, o, &writer).ok());
    writer->Configure(jet_crash::kPageSize, 0);
    ASSERT_TRUE(RunCommits(writer.get(), 1, n - in_log).ok());
    ASSERT_TRUE(writer->Checkpoint().ok());
    ASSERT_TRUE(RunCommits(writer.get(), n - in_log + 1, n).ok());
    writer->Abandon();
    ASSERT_GT(Bytes(&faults_, jet::LogPathFor(kPath)).size(), 0u);
  }

  jet_test::MemoryFileSystem memory_;
  FaultFileSystem faults_;
};

// Opening alone, for reading or for writing, puts nothing beside the file:
// not for a file we can read, a file we refuse (Jet 3, not a database), or a
// file on a medium that cannot be written.
TEST_F(PagerReadersTest, OpeningLeavesNothingBesideTheFile) {
  std::string dir = jet_crash::NewTestFolder("open-litter");
  std::string good = dir + "/good.mdb";
  ASSERT_TRUE(jet::CreateDatabase(good, jet::CreateDatabaseOptions{}).ok());
  std::vector<uint8_t> jet3 = jet_crash::ReadWholeFile(good);
  jet3[0x14] = 0;  // the version byte of a Jet 3 file
  jet_crash::WriteWholeFile(dir + "/jet3.mdb", jet3);
  jet_crash::WriteWholeFile(dir + "/text.mdb", std::vector<uint8_t>(5000, 'x'));
  FaultFileSystem real_faults(platform::FileSystem::Real());
  struct Case {
    const char* name;
    bool writable;
    bool read_only_medium;
    bool opens;
  } cases[] = {
      {"good.mdb", false, false, true},  {"good.mdb", true, false, true},
      {"good.mdb", false, true, true},   {"good.mdb", true, true, false},
      {"jet3.mdb", false, false, false}, {"jet3.mdb", true, false, false},
      {"text.mdb", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.writable ? " for writing" : " read-only") +
                 (c.read_only_medium ? " on a read-only medium" : ""));
    real_faults.SetReadOnly(c.read_only_medium);
    jet::OpenOptions options;
    options.writable = c.writable;
    options.file_system = &real_faults;
    std::unique_ptr<jet::Database> db;
    Status s = jet::Database::Open(dir + "/" + c.name, options, &db);
    EXPECT_EQ(s.ok(), c.opens) << s.ToString();
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + c.name + "-log")) << "while open";
    db.reset();
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + c.name + "-log")) << "after closing";
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
  std::filesystem::remove_all(dir);
}

// A log left by a stopped writer needs write access to be replayed: without
// it a read-only open fails saying so, and never reads the file that may be
// half changed; both stay as they were. With access the open replays it.
TEST_F(PagerReadersTest, PendingLogWithoutWriteAccessIsRefusedNamingTheLog) {
  LeavePendingLog(12, 5);
  std::vector<uint8_t> file = Bytes(&faults_, kPath);
  std::vector<uint8_t> log = Bytes(&faults_, jet::LogPathFor(kPath));
  faults_.SetReadOnly(true);
  std::unique_ptr<Pager> reader;
  Status s = Pager::Open(&faults_, kPath, Reading(), &reader);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.code(), StatusCode::kPermission);
  EXPECT_NE(s.message().find("needs its log (" + jet::LogPathFor(kPath) + ") replayed"),
            std::string::npos)
      << s.ToString();
  EXPECT_EQ(Bytes(&faults_, kPath), file);
  EXPECT_EQ(Bytes(&faults_, jet::LogPathFor(kPath)), log);
  faults_.SetReadOnly(false);
  ASSERT_TRUE(Pager::Open(&faults_, kPath, Reading(), &reader).ok());
  std::vector<uint8_t> image;
  ASSERT_TRUE(ReadAll(reader.get(), &image).ok());
  EXPECT_TRUE(image == StateAfter(12));
  EXPECT_FALSE(faults_.FindFile(jet::LogPathFor(kPath)));
}

// A replay on a full disk (every write, sync and truncate from the nth on
// failing): the open fails saying the file needs its log replayed, the log
// is kept byte for byte, and when the disk fills at the first write (the
// file's growth is reserved before any page changes) so is the file. A
// later open with space finishes the replay.
TEST_F(PagerReadersTest, ReplayOnAFullDiskIsNeverReportedAsOpened) {
  // Commits 33..48 append pages: the replay must grow the file.
  LeavePendingLog(48, 20);
  const std::vector<uint8_t> file = Bytes(&faults_, kPath);
  const std::vector<uint8_t> log = Bytes(&faults_, jet::LogPathFor(kPath));
  ASSERT_LT(file.size(), StateAfter(48).size());
  for (bool writable : {false, true}) {
    for (FaultFileSystem::Op op :
         {FaultFileSystem::Op::kWrite, FaultFileSystem::Op::kSync, FaultFileSystem::Op::kTruncate}) {
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(writable ? "writable" : "read-only") + ", op " +
                     std::to_string(static_cast<int>(op)) + " #" + std::to_string(nth));
        memory_.Put(kPath, file);
        memory_.Put(jet::LogPathFor(kPath), log);
        int before = faults_.Count(op);
        faults_.FailOn(op, nth, Status::NoSpace("No space left on device (injected)"), true);
        std::unique_ptr<Pager> pager;
        Status s = Pager::Open(&faults_, kPath, writable ? Writing() : Reading(), &pager);
        bool fired = faults_.Count(op) - before >= nth;
        faults_.ClearFaults();
        if (!fired) {
          ASSERT_TRUE(s.ok()) << s.ToString();
          ASSERT_GT(nth, 1) << "the replay does no such operation";
          break;
        }
        ASSERT_FALSE(s.ok()) << "a failed replay was reported as an open";
        EXPECT_EQ(s.code(), StatusCode::kNoSpace);
        if (s.message().find("needs its log") == std::string::npos) {
          // Failed only once the file held every commit, durably.
          EXPECT_NE(s.message().find("holds the commits of its log"), std::string::npos)
              << s.ToString();
          EXPECT_TRUE(Bytes(&faults_, kPath) == StateAfter(48));
        } else {
          EXPECT_EQ(Bytes(&faults_, jet::LogPathFor(kPath)), log);
        }
        if (op == FaultFileSystem::Op::kWrite && nth == 1) {
          EXPECT_TRUE(Bytes(&faults_, kPath) == file) << "the full disk changed the file";
        }
        std::vector<uint8_t> image;
        ASSERT_TRUE(Pager::Open(&faults_, kPath, Reading(), &pager).ok());
        ASSERT_TRUE(ReadAll(pager.get(), &image).ok());
        EXPECT_TRUE(image == StateAfter(48));
      }
    }
  }
}

// A reader holds off the writer's checkpoints: commits go on into the log
// and memory, the file stays as the reader found it, and the reader reads one
// committed state throughout. Once it lets go, the next commit checkpoints.
TEST_F(PagerReadersTest, ReaderDefersCheckpointsAndReadsOneState) {
  std::unique_ptr<Pager> writer;
  ASSERT_TRUE(Pager::Open(&faults_, kPath, Writing(), &writer).ok());
  writer->Configure(jet_crash::kPageSize, 0);
  ASSERT_TRUE(RunCommits(writer.get(), 1, 10).ok());
  ASSERT_TRUE(writer->Checkpoint().ok());
  std::unique_ptr<Pager> reader;
  ASSERT_TRUE(Pager::Open(&faults_, kPath, Reading(), &reader).ok());
  std::vector<uint8_t> file = Bytes(&faults_, kPath);
  ASSERT_TRUE(RunCommits(writer.get(), 11, 30).ok());
  EXPECT_GT(writer->deferred_checkpoints(), 0u);
  EXPECT_TRUE(Bytes(&faults_, kPath) == file) << "a checkpoint ran under a reader";
  // An explicit checkpoint waits for the reader (not at all here): Busy,
  // and the writer goes on.
  Status s = writer->Checkpoint();
  EXPECT_EQ(s.code(), StatusCode::kBusy) << s.ToString();
  std::vector<uint8_t> image;
  ASSERT_TRUE(ReadAll(reader.get(), &image).ok());
  EXPECT_TRUE(image == StateAfter(10));
  // Past four times the thresholds a transaction waits for the reader: Busy.
  uint32_t i = 31;
  for (; i < 400; ++i) {
    s = RunCommits(writer.get(), i, i);
    if (!s.ok()) break;
  }
  EXPECT_EQ(s.code(), StatusCode::kBusy) << "the log grew without bound under a reader";
  ASSERT_TRUE(ReadAll(reader.get(), &image).ok());
  EXPECT_TRUE(image == StateAfter(10));
  reader.reset();
  uint64_t checkpoints = writer->checkpoints();
  ASSERT_TRUE(RunCommits(writer.get(), i, i).ok());
  EXPECT_GT(writer->checkpoints(), checkpoints) << "the waiting checkpoint did not run";
  ASSERT_TRUE(writer->Close().ok());
  ASSERT_TRUE(Pager::Open(&faults_, kPath, Reading(), &reader).ok());
  ASSERT_TRUE(ReadAll(reader.get(), &image).ok());
  EXPECT_TRUE(image == StateAfter(i));
}

// A reader that comes while a checkpoint holds the file waits for it and
// then gets Busy; a writer whose checkpoint failed half way keeps readers
// out until it closes; then a reader's open replays the log.
TEST_F(PagerReadersTest, ReadersWaitOutCheckpointsAndHalfWrittenFiles) {
  {
    std::unique_ptr<platform::RandomAccessFile> checkpointer;
    ASSERT_TRUE(faults_.Open(kPath, OpenMode::kReadWrite, &checkpointer).ok());
    ASSERT_TRUE(checkpointer->Lock(FileLock::kReaders, LockMode::kExclusive).ok());
    std::unique_ptr<Pager> reader;
    Status s = Pager::Open(&faults_, kPath, Reading(20), &reader);
    EXPECT_EQ(s.code(), StatusCode::kBusy) << s.ToString();
  }
  std::unique_ptr<Pager> writer;
  ASSERT_TRUE(Pager::Open(&faults_, kPath, Writing(), &writer).ok());
  writer->Configure(jet_crash::kPageSize, 0);
  ASSERT_TRUE(RunCommits(writer.get(), 1, 5).ok());
  // The checkpoint writes its pages, and its sync of the file fails.
  faults_.FailOn(FaultFileSystem::Op::kSync, 2, Status::IoError("injected"));
  ASSERT_FALSE(writer->Checkpoint().ok());
  faults_.ClearFaults();
  std::unique_ptr<Pager> reader;
  EXPECT_EQ(Pager::Open(&faults_, kPath, Reading(), &reader).code(), StatusCode::kBusy);
  // The failed checkpoint stays failed at the close; the log keeps it all.
  EXPECT_FALSE(writer->Close().ok());
  ASSERT_TRUE(Pager::Open(&faults_, kPath, Reading(), &reader).ok());
  std::vector<uint8_t> image;
  ASSERT_TRUE(ReadAll(reader.get(), &image).ok());
  EXPECT_TRUE(image == StateAfter(5));
}

// A writer at work with commits in its log: a reader reads the file as at
// the last checkpoint, and leaves the log alone.
TEST_F(PagerReadersTest, ReaderBesideALiveWriterReadsTheLastCheckpoint) {
  std::unique_ptr<Pager> writer;
  PagerOptions o = Writing();
  o.checkpoint_log_bytes = 1u << 30;
  ASSERT_TRUE(Pager::Open(&faults_, kPath, o, &writer).ok());
  writer->Configure(jet_crash::kPageSize, 0);
  ASSERT_TRUE(RunCommits(writer.get(), 1, 7).ok());
  ASSERT_TRUE(writer->Checkpoint().ok());
  ASSERT_TRUE(RunCommits(writer.get(), 8, 9).ok());
  std::vector<uint8_t> log = Bytes(&faults_, jet::LogPathFor(kPath));
  ASSERT_FALSE(log.empty());
  std::unique_ptr<Pager> reader;
  ASSERT_TRUE(Pager::Open(&faults_, kPath, Reading(), &reader).ok());
  std::vector<uint8_t> image;
  ASSERT_TRUE(ReadAll(reader.get(), &image).ok());
  EXPECT_TRUE(image == StateAfter(7));
  EXPECT_EQ(Bytes(&faults_, jet::LogPathFor(kPath)), log);
  reader.reset();
  ASSERT_TRUE(writer->Close().ok());
}

// The log's name is made durable as the log is created: with a sync at
// every commit, a power cut keeps every commit that returned, though no
// checkpoint ever ran. (Without the folder sync the cut loses the log's
// entry, and the commits with it.)
TEST_F(PagerReadersTest, PowerCutKeepsTheLogsName) {
  std::unique_ptr<Pager> writer;
  PagerOptions o = Writing();
  o.sync = jet::SyncMode::kEveryCommit;
  o.checkpoint_log_bytes = 1u << 30;
  ASSERT_TRUE(Pager::Open(&faults_, kPath, o, &writer).ok());
  writer->Configure(jet_crash::kPageSize, 0);
  ASSERT_TRUE(RunCommits(writer.get(), 1, 5).ok());
  writer->Abandon();
  ASSERT_TRUE(faults_.DropUnsyncedWrites().ok());
  ASSERT_TRUE(faults_.FindFile(jet::LogPathFor(kPath)));
  std::unique_ptr<Pager> reader;
  ASSERT_TRUE(Pager::Open(&faults_, kPath, Reading(), &reader).ok());
  std::vector<uint8_t> image;
  ASSERT_TRUE(ReadAll(reader.get(), &image).ok());
  EXPECT_TRUE(image == StateAfter(5));
}

}  // namespace
