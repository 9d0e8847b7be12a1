// The pager under a failing disk and a power cut, through FaultFileSystem.
//
// A fixed workload (the counter workload: commits that each write their
// number into several pages, with checkpoints every few commits) runs once
// per fault point: every write, sync and truncate it does is failed in turn,
// plainly, torn (half written) and stuck (every later operation fails too,
// as a full disk). Each time the failure is reported, and the file reopens
// holding exactly the commits that returned Ok, or one more (the failing
// commit's record may have reached the log before the failure). Then the
// same with a power cut after the failure, and a power cut at every commit
// of a healthy run: the file holds a prefix of the commits, at least those
// up to the last checkpoint (every commit with SyncMode::kEveryCommit).
#include <gtest/gtest.h>

#include "crash/counter_workload.h"
#include "jet/file/pager.h"
#include "platform/fault_file_system.h"
#include "support/memory_file_system.h"

namespace {

using jet::Pager;
using jet::PagerOptions;
using jet::SyncMode;
using platform::FaultFileSystem;
using platform::Status;

constexpr char kPath[] = "/db/lib.mdb";
constexpr uint32_t kCommits = 30;
// About one checkpoint every eight commits of the counter workload.
constexpr uint64_t kCheckpointLogBytes = 600;

struct Outcome {
  uint32_t reported = 0;     // commits whose Commit returned Ok
  uint32_t durable = 0;      // commits up to the last finished checkpoint
  bool error_seen = false;   // some call returned an error
};

PagerOptions WriteOptions(SyncMode sync) {
  PagerOptions o;
  o.writable = true;
  o.sync = sync;
  o.checkpoint_log_bytes = kCheckpointLogBytes;
  return o;
}

// Runs the workload until the first error; closes the pager unless
// `abandon` (then the files are dropped as by a killed process).
Outcome RunWorkload(platform::FileSystem* fs, SyncMode sync, uint32_t commits, bool abandon) {
  Outcome out;
  std::unique_ptr<Pager> pager;
  if (!Pager::Open(fs, kPath, WriteOptions(sync), &pager).ok()) {
    out.error_seen = true;
    return out;
  }
  pager->Configure(jet_crash::kPageSize, 0);
  for (uint32_t i = 1; i <= commits; ++i) {
    uint64_t checkpoints = pager->checkpoints();
    Status s = pager->BeginTransaction();
    if (s.ok()) s = jet_crash::WriteCommit(pager.get(), i);
    if (s.ok()) s = pager->Commit();
    if (!s.ok()) {
      out.error_seen = true;
      break;
    }
    out.reported = i;
    if (sync == SyncMode::kEveryCommit) out.durable = i;
    if (pager->checkpoints() != checkpoints) out.durable = i;
  }
  if (abandon) {
    pager->Abandon();
  } else if (!pager->Close().ok()) {
    out.error_seen = true;
  } else if (!out.error_seen) {
    out.durable = out.reported;
  }
  return out;
}

class FaultRun {
 public:
  FaultRun() : faults_(&memory_) { memory_.Put(kPath, jet_crash::InitialFile()); }
  FaultFileSystem* fs() { return &faults_; }

  // The commit the file holds when opened now, checking that the whole file
  // is exactly the workload's state after that commit.
  uint32_t ReopenAndCheck() {
    faults_.ClearFaults();
    std::vector<uint8_t> image;
    Status s = jet_crash::ReadThroughPager(&faults_, kPath, &image);
    EXPECT_TRUE(s.ok()) << s.ToString();
    uint32_t k = jet_crash::LastCommitIn(image);
    std::vector<uint8_t> want = jet_crash::InitialFile();
    jet_crash::ApplyCommits(&want, 0, k);
    EXPECT_TRUE(image == want) << "the file is not the state after commit " << k;
    EXPECT_FALSE(faults_.FindFile(jet::LogPathFor(kPath))) << "the log outlived the open";
    return k;
  }

 private:
  jet_test::MemoryFileSystem memory_;
  FaultFileSystem faults_;
};

struct FaultKind {
  const char* name;
  FaultFileSystem::Op op;
  bool sticky;
  bool torn;
};

constexpr FaultKind kFaultKinds[] = {
    {"write", FaultFileSystem::Op::kWrite, false, false},
    {"torn write", FaultFileSystem::Op::kWrite, false, true},
    {"write on a full disk", FaultFileSystem::Op::kWrite, true, false},
    {"sync", FaultFileSystem::Op::kSync, false, false},
    {"sync on a dead disk", FaultFileSystem::Op::kSync, true, false},
    {"truncate", FaultFileSystem::Op::kTruncate, false, false},
};

class PagerFaultTest : public ::testing::TestWithParam<SyncMode> {};

TEST_P(PagerFaultTest, EveryFailedOperationIsReportedAndTheFileStaysAtACommit) {
  SyncMode sync = GetParam();
  int totals[3] = {0, 0, 0};
  {
    FaultRun clean;
    Outcome o = RunWorkload(clean.fs(), sync, kCommits, false);
    ASSERT_FALSE(o.error_seen);
    ASSERT_EQ(clean.ReopenAndCheck(), kCommits);
    for (auto op : {FaultFileSystem::Op::kWrite, FaultFileSystem::Op::kSync,
                    FaultFileSystem::Op::kTruncate}) {
      totals[static_cast<int>(op)] = clean.fs()->Count(op);
    }
  }
  ASSERT_GT(totals[static_cast<int>(FaultFileSystem::Op::kSync)], 3);
  int cases = 0;
  for (const FaultKind& kind : kFaultKinds) {
    for (int nth = 1; nth <= totals[static_cast<int>(kind.op)]; ++nth) {
      for (bool power_cut : {false, true}) {
        SCOPED_TRACE(std::string(kind.name) + " #" + std::to_string(nth) +
                     (power_cut ? ", then a power cut" : ""));
        FaultRun run;
        run.fs()->FailOn(kind.op, nth, Status::NoSpace("injected"), kind.sticky, kind.torn);
        Outcome o = RunWorkload(run.fs(), sync, kCommits, power_cut);
        // (Abandoning skips the checkpoint at Close, so late faults never fire.)
        bool fired = run.fs()->Count(kind.op) >= nth;
        EXPECT_EQ(o.error_seen, fired) << "the failure was not reported";
        if (power_cut) {
          ASSERT_TRUE(run.fs()->DropUnsyncedWrites().ok());
        }
        uint32_t k = run.ReopenAndCheck();
        EXPECT_LE(k, o.reported + 1);
        if (power_cut) {
          EXPECT_GE(k, o.durable);
        } else {
          EXPECT_GE(k, o.reported);
        }
        ++cases;
      }
    }
  }
  std::printf("fault points tried: %d\n", cases);
}

TEST_P(PagerFaultTest, PowerCutAfterAnyCommitLeavesAPrefix) {
  SyncMode sync = GetParam();
  for (uint32_t stop = 1; stop <= kCommits; ++stop) {
    SCOPED_TRACE("power cut after commit " + std::to_string(stop));
    FaultRun run;
    Outcome o = RunWorkload(run.fs(), sync, stop, true);
    ASSERT_EQ(o.reported, stop);
    ASSERT_TRUE(run.fs()->DropUnsyncedWrites().ok());
    uint32_t k = run.ReopenAndCheck();
    EXPECT_LE(k, stop);
    EXPECT_GE(k, o.durable);
  }
}

INSTANTIATE_TEST_SUITE_P(SyncModes, PagerFaultTest,
                         ::testing::Values(SyncMode::kCheckpoint, SyncMode::kEveryCommit),
                         [](const ::testing::TestParamInfo<SyncMode>& p) {
                           return std::string(p.param == SyncMode::kCheckpoint
                                                  ? "SyncAtCheckpoints"
                                                  : "SyncEveryCommit");
                         });

}  // namespace
