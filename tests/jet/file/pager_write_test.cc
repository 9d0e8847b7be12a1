// Pager write transactions: commit, rollback, reads inside a transaction,
// appended pages, encoded pages, the log beside the file and the writer lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "crash/counter_workload.h"
#include "jet/file/pager.h"
#include "jet/file/rc4.h"
#include "jet/file/wal.h"
#include "platform/file_system.h"

namespace {

using jet::Pager;
using jet::PageRef;
using jet::PagerOptions;
using platform::StatusCode;

// Runs a Pager against a real file in a fresh folder for each test and compares what the pager
// reads back, the raw bytes of the file and the log beside it. The fixture writes the initial file
// and OpenPager opens and configures a pager on it. A test then goes through BeginTransaction,
// page writes and Commit or Rollback. Close brings committed pages into the file and removes the
// log, while Abandon leaves them in the log for a later open to apply. Expected contents come from
// the crash workload helpers or from a copy the test changes alongside.
constexpr uint32_t kPageSize = jet_crash::kPageSize;
constexpr uint32_t kPages = jet_crash::kInitialPages;

class PagerWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = jet_crash::NewTestFolder("pager");
    path_ = dir_ + "/db.mdb";
    jet_crash::WriteWholeFile(path_, jet_crash::InitialFile());
  }
  // Takes a log left by an abandoned pager away with the database. Pagers are locals of the test
  // body, so they are destroyed before this runs.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Open gets neither page size nor key, so Configure must follow before pages are used. A failed
  // open is a non-fatal EXPECT, since gtest's ASSERT cannot be used in a function that returns a
  // value.
  std::unique_ptr<Pager> OpenPager(bool writable, uint32_t key = 0) {
    PagerOptions o;
    o.writable = writable;
    std::unique_ptr<Pager> p;
    platform::Status s = Pager::Open(fs(), path_, o, &p);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (p) p->Configure(kPageSize, key);
    return p;
  }
  static platform::FileSystem* fs() { return platform::FileSystem::Real(); }
  // A failed read has already failed the test, so the 0 returned then is just a filler. The
  // reference is dropped on return, so no page stays held between two steps of a test.
  static uint8_t ByteOf(Pager* p, uint32_t page, size_t offset) {
    PageRef ref;
    platform::Status s = p->ReadPage(page, &ref);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return ref ? ref->bytes[offset] : 0;
  }
  // Asks the file system and not the pager, so it also works after Close or Abandon.
  bool LogExists() const { return std::filesystem::exists(jet::LogPathFor(path_)); }

  std::string dir_;
  std::string path_;
};

TEST_F(PagerWriteTest, CommitIsSeenByReadsThenByTheFileAfterClose) {
  auto p = OpenPager(true);
  ASSERT_TRUE(p->BeginTransaction().ok());
  uint8_t* data = nullptr;
  ASSERT_TRUE(p->GetPageForWrite(3, &data).ok());
  EXPECT_EQ(data[0], 3);  // the page as it was
  data[100] = 0xAB;
  // A second request inside the transaction must return the same buffer; a new copy would lose the
  // byte just written at offset 100.
  uint8_t* again = nullptr;
  ASSERT_TRUE(p->GetPageForWrite(3, &again).ok());
  EXPECT_EQ(again, data);
  EXPECT_EQ(ByteOf(p.get(), 3, 100), 0xAB);  // inside the transaction
  jet::PageNumber appended = 0;
  uint8_t* fresh = nullptr;
  ASSERT_TRUE(p->AppendPage(&appended, &fresh).ok());
  // Pages are numbered from 0, so the first appended page gets the old page count as its number.
  EXPECT_EQ(appended, kPages);
  EXPECT_EQ(fresh[0], 0);
  fresh[5] = 7;
  ASSERT_TRUE(p->Commit().ok());
  EXPECT_EQ(ByteOf(p.get(), 3, 100), 0xAB);
  EXPECT_EQ(ByteOf(p.get(), kPages, 5), 7);
  EXPECT_EQ(p->page_count(), kPages + 1);
  // Committed but not checkpointed: the file itself is untouched, the log holds it.
  EXPECT_EQ(jet_crash::ReadWholeFile(path_), jet_crash::InitialFile());
  EXPECT_GT(p->log_size(), 0u);
  ASSERT_TRUE(p->Close().ok());
  EXPECT_FALSE(LogExists());
  std::vector<uint8_t> file = jet_crash::ReadWholeFile(path_);
  ASSERT_EQ(file.size(), (kPages + 1) * kPageSize);
  EXPECT_EQ(file[3 * kPageSize + 100], 0xAB);
  // The neighbour of the changed byte still has its initial value, so the change did not spread.
  EXPECT_EQ(file[3 * kPageSize + 101], 3);
  EXPECT_EQ(file[kPages * kPageSize + 5], 7);
}

TEST_F(PagerWriteTest, RollbackForgetsPagesAndAppends) {
  auto p = OpenPager(true);
  ASSERT_TRUE(p->BeginTransaction().ok());
  uint8_t* data = nullptr;
  ASSERT_TRUE(p->GetPageForWrite(2, &data).ok());
  data[0] = 0xEE;
  jet::PageNumber n = 0;
  // `data` now points at the appended page; the change to page 2 stays behind in that page's own
  // buffer.
  ASSERT_TRUE(p->AppendPage(&n, &data).ok());
  p->Rollback();
  EXPECT_FALSE(p->in_transaction());
  EXPECT_EQ(ByteOf(p.get(), 2, 0), 2);
  EXPECT_EQ(p->page_count(), kPages);
  PageRef gone;
  // The page count has shrunk back, so the number the appended page had is out of range again and
  // must not be answered from a leftover buffer.
  EXPECT_EQ(p->ReadPage(kPages, &gone).code(), StatusCode::kCorrupt);
  // The next transaction appends at the same place again.
  ASSERT_TRUE(p->BeginTransaction().ok());
  ASSERT_TRUE(p->AppendPage(&n, &data).ok());
  EXPECT_EQ(n, kPages);
  ASSERT_TRUE(p->Commit().ok());
  ASSERT_TRUE(p->Close().ok());
  // One page more than at the start and not two: the append that was rolled back took no room.
  EXPECT_EQ(jet_crash::ReadWholeFile(path_).size(), (kPages + 1) * kPageSize);
}

TEST_F(PagerWriteTest, MisuseIsAnErrorNotACrash) {
  auto ro = OpenPager(false);
  uint8_t* data = nullptr;
  EXPECT_EQ(ro->BeginTransaction().code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(ro->GetPageForWrite(1, &data).code(), StatusCode::kInvalidArgument);
  EXPECT_TRUE(ro->Close().ok());
  // The reader is gone before the writer opens, so the two halves of the test do not influence
  // each other.
  ro.reset();

  auto p = OpenPager(true);
  // Without an open transaction, page writes, appends and commits are refused even though the
  // pager is writable.
  EXPECT_EQ(p->GetPageForWrite(1, &data).code(), StatusCode::kInvalidArgument);
  jet::PageNumber n = 0;
  EXPECT_EQ(p->AppendPage(&n, &data).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(p->Commit().code(), StatusCode::kInvalidArgument);
  ASSERT_TRUE(p->BeginTransaction().ok());
  EXPECT_EQ(p->BeginTransaction().code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(p->Checkpoint().code(), StatusCode::kInvalidArgument);
  // Valid numbers run from 0 to kPages - 1, so this is one past the end. The three refused calls
  // must leave the transaction usable, as the commit below shows.
  EXPECT_EQ(p->GetPageForWrite(kPages, &data).code(), StatusCode::kCorrupt);
  ASSERT_TRUE(p->Commit().ok());  // empty: nothing logged
  EXPECT_EQ(p->log_size(), 0u);
}

TEST_F(PagerWriteTest, SecondWriterIsBusyUntilTheFirstCloses) {
  auto first = OpenPager(true);
  // Opens directly, because OpenPager would record the expected refusal as a test failure.
  PagerOptions o;
  o.writable = true;
  std::unique_ptr<Pager> second;
  platform::Status s = Pager::Open(fs(), path_, o, &second);
  EXPECT_EQ(s.code(), StatusCode::kBusy) << s.ToString();
  EXPECT_NE(s.message().find(path_), std::string::npos) << s.message();
  // A reader is fine while the log is empty, and while it holds commits the
  // file lacks: it reads the file as at the last checkpoint.
  std::unique_ptr<Pager> reader;
  EXPECT_TRUE(Pager::Open(fs(), path_, PagerOptions{}, &reader).ok());
  reader.reset();
  ASSERT_TRUE(first->BeginTransaction().ok());
  ASSERT_TRUE(jet_crash::WriteCommit(first.get(), 1).ok());
  ASSERT_TRUE(first->Commit().ok());
  ASSERT_TRUE(Pager::Open(fs(), path_, PagerOptions{}, &reader).ok());
  reader->Configure(jet_crash::kPageSize, 0);
  jet::PageRef page;
  ASSERT_TRUE(reader->ReadPage(1, &page).ok());
  EXPECT_EQ(page->bytes, std::vector<uint8_t>(jet_crash::kPageSize, 1));
  reader.reset();
  ASSERT_TRUE(first->Close().ok());
  // The same call with the same options now succeeds, so Close has released the writer lock.
  EXPECT_TRUE(Pager::Open(fs(), path_, o, &second).ok());
}

TEST_F(PagerWriteTest, PendingLogIsAppliedBeforeAnyRead) {
  auto p = OpenPager(true);
  // One transaction for each step, so the replay has to apply a sequence of commits in order and
  // not a single one.
  for (uint32_t i = 1; i <= 40; ++i) {
    ASSERT_TRUE(p->BeginTransaction().ok());
    ASSERT_TRUE(jet_crash::WriteCommit(p.get(), i).ok());
    ASSERT_TRUE(p->Commit().ok());
  }
  p->Abandon();  // a killed process: log left, file untouched
  EXPECT_TRUE(LogExists());
  EXPECT_EQ(jet_crash::ReadWholeFile(path_), jet_crash::InitialFile());
  std::vector<uint8_t> want = jet_crash::InitialFile();
  // Builds the expected image in memory; the range from 0 to 40 covers commits 1 to 40 of the loop
  // above.
  jet_crash::ApplyCommits(&want, 0, 40);
  std::vector<uint8_t> got;
  // Reading through a new pager applies the log first. Afterwards the log is gone and the file
  // alone holds the result, which the checks below confirm.
  ASSERT_TRUE(jet_crash::ReadThroughPager(fs(), path_, &got).ok());
  EXPECT_EQ(got, want);
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(jet_crash::ReadWholeFile(path_), want);
}

// A scan reads ahead, several pages a read, and every page still reads as
// its latest bytes: a commit not yet in the file, a page of the running
// transaction, a page appended by it; before and after the checkpoint.
TEST_F(PagerWriteTest, ReadAheadKeepsEveryPagesLatestBytes) {
  constexpr uint32_t kFilePages = 64;
  std::vector<uint8_t> want(kFilePages * kPageSize);
  // The page number times 7 plus a running count modulo 251, cut to a byte: a page mistaken for
  // its neighbour would not compare equal.
  for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<uint8_t>(i / kPageSize * 7 + i % 251);
  jet_crash::WriteWholeFile(path_, want);
  PagerOptions o;
  o.writable = true;
  // Fewer than the 65 pages a pass reads, so a pass cannot be served from the cache alone.
  o.cache_pages = 40;
  std::unique_ptr<Pager> p;
  ASSERT_TRUE(Pager::Open(fs(), path_, o, &p).ok());
  p->Configure(kPageSize, 0);
  uint8_t* data = nullptr;
  // Changes the pager's page and the expected image together, so the two stay comparable. An
  // ASSERT in here leaves the lambda and not the test.
  auto change = [&](uint32_t page, uint8_t value) {
    ASSERT_TRUE(p->GetPageForWrite(page, &data).ok());
    data[200] = value;
    want[page * kPageSize + 200] = value;
  };
  ASSERT_TRUE(p->BeginTransaction().ok());
  for (uint32_t page = 6; page < kFilePages; page += 5) change(page, 0xC1);
  ASSERT_TRUE(p->Commit().ok());
  ASSERT_TRUE(p->BeginTransaction().ok());
  // Pages 9, 16, 23 and so on up to 58. Pages 16 and 51 were also changed by the commit above, so
  // for them the running transaction's 0xD2 must win over the logged 0xC1.
  for (uint32_t page = 9; page < kFilePages; page += 7) change(page, 0xD2);
  jet::PageNumber appended = 0;
  ASSERT_TRUE(p->AppendPage(&appended, &data).ok());
  data[200] = 0xE3;
  bool read_ahead = false;
  // Passes 0 and 1 run inside the open transaction, passes 2 and 3 after its commit and
  // checkpoint.
  for (int pass = 0; pass < 4; ++pass) {
    if (pass == 2) {
      ASSERT_TRUE(p->Commit().ok());
      ASSERT_TRUE(p->Checkpoint().ok());
    }
    for (uint32_t page = 0; page <= appended; ++page) {
      const uint64_t reads = p->page_reads();
      PageRef ref;
      ASSERT_TRUE(p->ReadPage(page, &ref).ok());
      // A single call that raises the counter by more than one has fetched further pages along
      // with the one asked for.
      if (p->page_reads() > reads + 1) read_ahead = true;
      if (page == appended) {
        // The appended page lies past the end of `want`, so its one written byte is checked by
        // itself.
        ASSERT_EQ(ref->bytes[200], 0xE3);
      } else {
        ASSERT_TRUE(std::equal(ref->bytes.begin(), ref->bytes.end(), want.begin() + page * kPageSize))
            << "pass " << pass << " page " << page;
      }
    }
  }
  EXPECT_TRUE(read_ahead);
}

TEST_F(PagerWriteTest, SmallChangesLogFewBytes) {
  auto p = OpenPager(true);
  ASSERT_TRUE(p->BeginTransaction().ok());
  uint8_t* data = nullptr;
  for (uint32_t page = 1; page <= 5; ++page) {
    ASSERT_TRUE(p->GetPageForWrite(page, &data).ok());
    // Flipping a bit changes the byte whatever it held, so there is a real difference to log.
    data[10] ^= 1;
    data[14] ^= 1;  // joined with the byte above
    data[3000] ^= 1;
  }
  ASSERT_TRUE(p->Commit().ok());
  // Header + one record of five pages with two ranges each, far below a page.
  size_t want = jet::kLogHeaderSize + jet::kLogRecordHeaderSize + jet::kLogChecksumSize +
                5 * (2 * jet::kLogRangeHeaderSize + 5 + 1);
  // Offsets 10 to 14 go out as one range of 5 bytes, the three unchanged ones between them
  // included, and offset 3000 as a range of 1.
  EXPECT_EQ(p->log_size(), want);
}

TEST_F(PagerWriteTest, CheckpointBySizeKeepsTheLogShort) {
  PagerOptions o;
  o.writable = true;
  o.checkpoint_log_bytes = 4096;
  std::unique_ptr<Pager> p;
  ASSERT_TRUE(Pager::Open(fs(), path_, o, &p).ok());
  p->Configure(kPageSize, 0);
  for (uint32_t i = 1; i <= 300; ++i) {
    ASSERT_TRUE(p->BeginTransaction().ok());
    ASSERT_TRUE(jet_crash::WriteCommit(p.get(), i).ok());
    ASSERT_TRUE(p->Commit().ok());
    // The log may pass the limit by the commit that reaches it, hence the 200 bytes of slack.
    ASSERT_LE(p->log_size(), 4096u + 200u);
  }
  EXPECT_GT(p->checkpoints(), 3u);
  // Abandoned without a last checkpoint, so the result has to combine what checkpoints wrote with
  // what is still in the log.
  p->Abandon();
  std::vector<uint8_t> want = jet_crash::InitialFile();
  jet_crash::ApplyCommits(&want, 0, 300);
  std::vector<uint8_t> got;
  ASSERT_TRUE(jet_crash::ReadThroughPager(fs(), path_, &got).ok());
  EXPECT_EQ(got, want);
}

// Encoded files: pages go out masked, come back plain, through the log too.
TEST_F(PagerWriteTest, EncodedPagesRoundTrip) {
  constexpr uint32_t kKey = 0x6B3A9C01;
  for (bool abandon : {false, true}) {
    SCOPED_TRACE(abandon ? "replayed from the log" : "checkpointed at close");
    // The first round changed the file, so each round starts from the initial one again.
    jet_crash::WriteWholeFile(path_, jet_crash::InitialFile());
    auto p = OpenPager(true, kKey);
    ASSERT_TRUE(p->BeginTransaction().ok());
    uint8_t* data = nullptr;
    ASSERT_TRUE(p->GetPageForWrite(4, &data).ok());
    std::vector<uint8_t> plain(data, data + kPageSize);  // what the mask made of the file's bytes
    plain[200] = 0x5A;
    std::copy(plain.begin(), plain.end(), data);
    jet::PageNumber n = 0;
    ASSERT_TRUE(p->AppendPage(&n, &data).ok());
    data[1] = 0x11;
    ASSERT_TRUE(p->Commit().ok());
    if (abandon) {
      p->Abandon();
    } else {
      ASSERT_TRUE(p->Close().ok());
    }
    // In the abandoned round this open also brings the log into the file, although the pager is
    // read-only; the file check below depends on it.
    auto r = OpenPager(false, kKey);
    PageRef page;
    ASSERT_TRUE(r->ReadPage(4, &page).ok());
    EXPECT_EQ(page->bytes, plain);
    ASSERT_TRUE(r->ReadPage(n, &page).ok());
    EXPECT_EQ(page->bytes[1], 0x11);
    // On disk the page is masked with the key of its number.
    std::vector<uint8_t> file = jet_crash::ReadWholeFile(path_);
    std::vector<uint8_t> stored(file.begin() + 4 * kPageSize, file.begin() + 5 * kPageSize);
    // The key is xored with the page number and laid out low byte first: 0x6B3A9C01 ^ 4 is
    // 0x6B3A9C05, giving the bytes 05 9C 3A 6B.
    uint32_t k = kKey ^ 4u;
    uint8_t key[4] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                      static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
    // RC4 is its own inverse, so applying it to the stored bytes takes the mask off.
    jet::Rc4Apply(key, stored);
    EXPECT_EQ(stored, plain);
  }
}

}  // namespace
