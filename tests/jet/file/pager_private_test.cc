// Private files: no log, whole transactions, committed pages in the file
// when the memory bound is reached, one sync at Close, readers kept out,
// and a failed write that stops the writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "crash/counter_workload.h"
#include "jet/file/pager.h"
#include "platform/fault_file_system.h"
#include "platform/file_system.h"

namespace {

using jet::Pager;
using jet::PagerOptions;
using jet::SyncMode;
using platform::FaultFileSystem;
using platform::Status;
using platform::StatusCode;

constexpr uint32_t kPageSize = jet_crash::kPageSize;

class PagerPrivateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = jet_crash::NewTestFolder("pager-private");
    path_ = dir_ + "/copy.mdb";
    jet_crash::WriteWholeFile(path_, jet_crash::InitialFile());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<Pager> OpenPrivate(platform::FileSystem* fs, size_t held_pages,
                                     SyncMode sync = SyncMode::kCheckpoint) {
    PagerOptions o;
    o.writable = true;
    o.private_file = true;
    o.sync = sync;
    o.checkpoint_pages = held_pages;
    std::unique_ptr<Pager> p;
    Status s = Pager::Open(fs, path_, o, &p);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (p) p->Configure(kPageSize, 0);
    return p;
  }
  bool LogExists() const { return std::filesystem::exists(jet::LogPathFor(path_)); }

  FaultFileSystem fs_{platform::FileSystem::Real()};
  std::string dir_;
  std::string path_;
};

// Commits, some rolled back, with the held pages bounded at 1, 4 and
// far more than the workload touches: whatever went into the file between
// commits, the file after Close is exactly the committed state, never a
// rolled-back byte, and no log was ever made.
TEST_F(PagerPrivateTest, FileAfterCloseHoldsExactlyTheCommits) {
  for (size_t held : {size_t{1}, size_t{4}, size_t{4096}}) {
    SCOPED_TRACE("pages held: " + std::to_string(held));
    jet_crash::WriteWholeFile(path_, jet_crash::InitialFile());
    auto p = OpenPrivate(&fs_, held);
    uint32_t committed = 0;
    for (uint32_t i = 1; i <= 120; ++i) {
      ASSERT_TRUE(p->BeginTransaction().ok());
      ASSERT_TRUE(jet_crash::WriteCommit(p.get(), committed + 1).ok());
      if (i % 7 == 0) {
        p->Rollback();
        continue;
      }
      ASSERT_TRUE(p->Commit().ok());
      ++committed;
      ASSERT_FALSE(LogExists());
    }
    EXPECT_EQ(p->log_size(), 0u);
    ASSERT_TRUE(p->Close().ok());
    EXPECT_FALSE(LogExists());
    std::vector<uint8_t> want = jet_crash::InitialFile();
    jet_crash::ApplyCommits(&want, 0, committed);
    EXPECT_EQ(jet_crash::ReadWholeFile(path_), want);
  }
}

TEST_F(PagerPrivateTest, CommittedPagesGoIntoTheFileOnlyPastTheBoundAndOneSyncAtClose) {
  auto p = OpenPrivate(&fs_, /*held_pages=*/64);
  const int writes_before = fs_.Count(FaultFileSystem::Op::kWrite);
  // Each commit of the workload touches a handful of pages: a few commits
  // stay in memory.
  for (uint32_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(p->BeginTransaction().ok());
    ASSERT_TRUE(jet_crash::WriteCommit(p.get(), i).ok());
    ASSERT_TRUE(p->Commit().ok());
  }
  EXPECT_EQ(fs_.Count(FaultFileSystem::Op::kWrite), writes_before);
  EXPECT_EQ(jet_crash::ReadWholeFile(path_), jet_crash::InitialFile());
  // Appending pages past the bound sends them to the file, unsynced.
  ASSERT_TRUE(p->BeginTransaction().ok());
  for (int k = 0; k < 80; ++k) {
    jet::PageNumber n = 0;
    uint8_t* data = nullptr;
    ASSERT_TRUE(p->AppendPage(&n, &data).ok());
    data[0] = 0xA5;
  }
  ASSERT_TRUE(p->Commit().ok());
  EXPECT_GT(fs_.Count(FaultFileSystem::Op::kWrite), writes_before);
  EXPECT_EQ(fs_.Count(FaultFileSystem::Op::kSync), 0);
  ASSERT_TRUE(p->Close().ok());
  EXPECT_EQ(fs_.Count(FaultFileSystem::Op::kSync), 1);
  EXPECT_EQ(jet_crash::ReadWholeFile(path_).size(),
            (jet_crash::kInitialPages + 80) * kPageSize + 0u);

  // With SyncMode::kNever the caller syncs: Close does not.
  FaultFileSystem quiet(platform::FileSystem::Real());
  p = OpenPrivate(&quiet, 64, SyncMode::kNever);
  ASSERT_TRUE(p->BeginTransaction().ok());
  ASSERT_TRUE(jet_crash::WriteCommit(p.get(), 1).ok());
  ASSERT_TRUE(p->Commit().ok());
  ASSERT_TRUE(p->Close().ok());
  EXPECT_EQ(quiet.Count(FaultFileSystem::Op::kSync), 0);
}

TEST_F(PagerPrivateTest, ReadersAreKeptOutUntilClose) {
  auto p = OpenPrivate(&fs_, 4);
  PagerOptions ro;
  ro.lock_wait_ms = 0;
  std::unique_ptr<Pager> reader;
  EXPECT_EQ(Pager::Open(&fs_, path_, ro, &reader).code(), StatusCode::kBusy);
  ASSERT_TRUE(p->Close().ok());
  EXPECT_TRUE(Pager::Open(&fs_, path_, ro, &reader).ok());
  ASSERT_TRUE(reader->Close().ok());

  // And a private open while a reader holds the file is Busy, not a writer
  // that changes pages under it.
  ASSERT_TRUE(Pager::Open(&fs_, path_, ro, &reader).ok());
  PagerOptions o;
  o.writable = true;
  o.private_file = true;
  o.lock_wait_ms = 0;
  std::unique_ptr<Pager> writer;
  EXPECT_EQ(Pager::Open(&fs_, path_, o, &writer).code(), StatusCode::kBusy);
  ASSERT_TRUE(reader->Close().ok());
}

// A write that fails (a full disk) where committed pages go into the file,
// or at Close: the caller hears it, later writes are refused, and Close
// reports it too, so the caller throws the file away.
TEST_F(PagerPrivateTest, AFailedWriteStopsTheWriterAndCloseSaysSo) {
  for (bool at_close : {false, true}) {
    SCOPED_TRACE(at_close ? "at close" : "past the bound");
    jet_crash::WriteWholeFile(path_, jet_crash::InitialFile());
    auto p = OpenPrivate(&fs_, at_close ? 4096 : 2);
    fs_.FailOn(FaultFileSystem::Op::kWrite, 1, Status::NoSpace("disk full"));
    Status s;
    for (uint32_t i = 1; i <= 10 && s.ok(); ++i) {
      ASSERT_TRUE(p->BeginTransaction().ok());
      ASSERT_TRUE(jet_crash::WriteCommit(p.get(), i).ok());
      s = p->Commit();
    }
    if (!at_close) {
      EXPECT_EQ(s.code(), StatusCode::kNoSpace) << s.ToString();
      EXPECT_EQ(p->BeginTransaction().code(), StatusCode::kNoSpace);
    } else {
      EXPECT_TRUE(s.ok()) << s.ToString();
    }
    Status closed = p->Close();
    EXPECT_EQ(closed.code(), StatusCode::kNoSpace) << closed.ToString();
    EXPECT_NE(closed.message().find("thrown away"), std::string::npos) << closed.ToString();
    EXPECT_FALSE(LogExists());
    fs_.ClearFaults();
  }
}

}  // namespace
