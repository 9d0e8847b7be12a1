// The write-ahead log read back after damage: a disk that lost, tore or
// reordered writes leaves a log whose records are valid only up to the
// first bad one; replay applies exactly that prefix.
#include <gtest/gtest.h>

#include <filesystem>

#include "crash/counter_workload.h"
#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/file/pager.h"
#include "jet/file/wal.h"

namespace {

constexpr uint32_t kCommits = 6;

// Offsets of the records of a log file.
std::vector<size_t> RecordOffsets(const std::vector<uint8_t>& log) {
  std::vector<size_t> out;
  size_t at = jet::kLogHeaderSize;
  while (at + jet::kLogRecordHeaderSize <= log.size()) {
    out.push_back(at);
    at += jet::kLogRecordHeaderSize + jet::LoadU32(log.data() + at + 0x14) + jet::kLogChecksumSize;
  }
  return out;
}

// Signs the log again as a log of format `version` wrote it: the version
// field, the header's checksum and the chain of record checksums.
void Resign(std::vector<uint8_t>* log, uint32_t version) {
  uint8_t* bytes = log->data();
  jet::StoreU32(bytes + 0x08, version);
  uint64_t sum = jet::LogChecksum(version, 0, std::span<const uint8_t>(bytes, 0x18));
  jet::StoreU64(bytes + 0x18, sum);
  for (size_t at : RecordOffsets(*log)) {
    size_t body = jet::kLogRecordHeaderSize + jet::LoadU32(bytes + at + 0x14);
    sum = jet::LogChecksum(version, sum, std::span<const uint8_t>(bytes + at, body));
    jet::StoreU64(bytes + at + body, sum);
  }
}

struct Damage {
  const char* name;
  // Changes the log; returns the commits replay must still apply.
  uint32_t (*apply)(std::vector<uint8_t>* log, const std::vector<size_t>& records);
};

const Damage kDamages[] = {
    {"intact", [](std::vector<uint8_t>*, const std::vector<size_t>&) { return kCommits; }},
    {"a payload byte of record 4 flipped",
     [](std::vector<uint8_t>* log, const std::vector<size_t>& r) {
       (*log)[r[3] + jet::kLogRecordHeaderSize + 9] ^= 0x40;
       return 3u;
     }},
    {"the checksum of the last record flipped",
     [](std::vector<uint8_t>* log, const std::vector<size_t>&) {
       log->back() ^= 1;
       return kCommits - 1;
     }},
    {"cut inside record 2",
     [](std::vector<uint8_t>* log, const std::vector<size_t>& r) {
       log->resize(r[1] + 30);
       return 1u;
     }},
    {"record 3 lost (zeros), later ones intact",
     [](std::vector<uint8_t>* log, const std::vector<size_t>& r) {
       std::fill(log->begin() + static_cast<long>(r[2]), log->begin() + static_cast<long>(r[3]), 0);
       return 2u;
     }},
    {"records 2 and 3 swapped (written out of order)",
     [](std::vector<uint8_t>* log, const std::vector<size_t>& r) {
       std::vector<uint8_t> two(log->begin() + static_cast<long>(r[1]),
                                log->begin() + static_cast<long>(r[2]));
       std::vector<uint8_t> three(log->begin() + static_cast<long>(r[2]),
                                  log->begin() + static_cast<long>(r[3]));
       std::vector<uint8_t> out(log->begin(), log->begin() + static_cast<long>(r[1]));
       out.insert(out.end(), three.begin(), three.end());
       out.insert(out.end(), two.begin(), two.end());
       out.insert(out.end(), log->begin() + static_cast<long>(r[3]), log->end());
       *log = out;
       return 1u;
     }},
    {"salt of the header changed (a stale log generation)",
     [](std::vector<uint8_t>* log, const std::vector<size_t>&) {
       (*log)[0x10] ^= 1;
       return 0u;
     }},
    {"header cut", [](std::vector<uint8_t>* log, const std::vector<size_t>&) {
       log->resize(10);
       return 0u;
     }},
};

// Logs of both formats: the current one, and the earlier one an older build
// may have left beside a file.
TEST(PagerLogTest, ReplayAppliesThePrefixBeforeTheFirstDamagedRecord) {
  for (uint32_t version : {jet::kLogVersion, jet::kLogVersionMultiplyChain}) {
    for (const Damage& d : kDamages) {
      SCOPED_TRACE(std::string(d.name) + ", format version " + std::to_string(version));
      std::string dir = jet_crash::NewTestFolder("log");
      std::string path = dir + "/db.mdb";
      jet_crash::WriteWholeFile(path, jet_crash::InitialFile());
      platform::FileSystem* fs = platform::FileSystem::Real();
      {
        jet::PagerOptions o;
        o.writable = true;
        std::unique_ptr<jet::Pager> p;
        ASSERT_TRUE(jet::Pager::Open(fs, path, o, &p).ok());
        p->Configure(jet_crash::kPageSize, 0);
        for (uint32_t i = 1; i <= kCommits; ++i) {
          ASSERT_TRUE(p->BeginTransaction().ok());
          ASSERT_TRUE(jet_crash::WriteCommit(p.get(), i).ok());
          ASSERT_TRUE(p->Commit().ok());
        }
        p->Abandon();
      }
      std::string log_path = jet::LogPathFor(path);
      std::vector<uint8_t> log = jet_crash::ReadWholeFile(log_path);
      std::vector<size_t> records = RecordOffsets(log);
      ASSERT_EQ(records.size(), kCommits);
      if (version != jet::kLogVersion) Resign(&log, version);
      uint32_t want_commits = d.apply(&log, records);
      jet_crash::WriteWholeFile(log_path, log);

      std::vector<uint8_t> got;
      platform::Status s = jet_crash::ReadThroughPager(fs, path, &got);
      ASSERT_TRUE(s.ok()) << s.ToString();
      std::vector<uint8_t> want = jet_crash::InitialFile();
      jet_crash::ApplyCommits(&want, 0, want_commits);
      EXPECT_EQ(jet_crash::LastCommitIn(got), want_commits);
      EXPECT_TRUE(got == want);
      EXPECT_FALSE(std::filesystem::exists(log_path));
      std::filesystem::remove_all(dir);
    }
  }
}

// A checkpoint empties the log in place: a new header, the file kept at its
// size. The next generation's records overwrite the old ones, and replay
// takes only the new generation, up to its first damaged record; the older
// records behind it are never applied.
TEST(PagerLogTest, AReusedLogReplaysOnlyItsNewestGeneration) {
  constexpr uint32_t kBefore = 6;  // commits put into the file by the checkpoint
  constexpr uint32_t kAfter = 3;   // commits in the log's next generation
  struct Case {
    const char* name;
    int damaged_record;  // of the new generation, 0-based; -1: none
    uint32_t want;
  } cases[] = {
      {"intact", -1, kBefore + kAfter},
      {"its first record damaged", 0, kBefore},
      {"its second record damaged", 1, kBefore + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = jet_crash::NewTestFolder("reuse");
    std::string path = dir + "/db.mdb";
    jet_crash::WriteWholeFile(path, jet_crash::InitialFile());
    platform::FileSystem* fs = platform::FileSystem::Real();
    std::string log_path = jet::LogPathFor(path);
    size_t full_size = 0;
    {
      jet::PagerOptions o;
      o.writable = true;
      std::unique_ptr<jet::Pager> p;
      ASSERT_TRUE(jet::Pager::Open(fs, path, o, &p).ok());
      p->Configure(jet_crash::kPageSize, 0);
      for (uint32_t i = 1; i <= kBefore + kAfter; ++i) {
        ASSERT_TRUE(p->BeginTransaction().ok());
        ASSERT_TRUE(jet_crash::WriteCommit(p.get(), i).ok());
        ASSERT_TRUE(p->Commit().ok());
        if (i == kBefore) {
          full_size = jet_crash::ReadWholeFile(log_path).size();
          ASSERT_TRUE(p->Checkpoint().ok());
          EXPECT_EQ(p->log_size(), 0u);
          EXPECT_EQ(jet_crash::ReadWholeFile(log_path).size(), full_size);
        }
      }
      p->Abandon();
    }
    std::vector<uint8_t> log = jet_crash::ReadWholeFile(log_path);
    std::vector<size_t> records = RecordOffsets(log);
    // The newer records lie over the start of the older ones.
    ASSERT_GE(records.size(), kAfter);
    EXPECT_EQ(log.size(), full_size);
    if (c.damaged_record >= 0) {
      log[records[static_cast<size_t>(c.damaged_record)] + jet::kLogRecordHeaderSize + 9] ^= 0x40;
      jet_crash::WriteWholeFile(log_path, log);
    }

    std::vector<uint8_t> got;
    platform::Status s = jet_crash::ReadThroughPager(fs, path, &got);
    ASSERT_TRUE(s.ok()) << s.ToString();
    std::vector<uint8_t> want = jet_crash::InitialFile();
    jet_crash::ApplyCommits(&want, 0, c.want);
    EXPECT_EQ(jet_crash::LastCommitIn(got), c.want);
    EXPECT_TRUE(got == want);
    EXPECT_FALSE(std::filesystem::exists(log_path));
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
