// The write-ahead log beside a database file: one record per commit holding
// the byte ranges the commit changed, exactly as they go into the file
// (encoded pages stay encoded, so replaying needs no key).
//
// Layout (all integers little-endian):
//
//   log header, at offset 0
//   offset  size  meaning
//   0x00    8     "JetLog\0\1" (kLogMagic)
//   0x08    4     format version (kLogVersion; version 1 is still read)
//   0x0C    4     page size of the database
//   0x10    4     salt: new for every generation of the log (each emptying)
//   0x14    4     0
//   0x18    8     checksum of bytes 0x00..0x17
//
//   commit record, following the header or the previous record
//   0x00    4     kLogRecordMagic
//   0x04    4     salt (as in the header)
//   0x08    4     sequence number: 1 for the first record, then one more
//   0x0C    4     pages in the database after this commit
//   0x10    4     number of ranges
//   0x14    4     payload size P
//   0x18    P     ranges, back to back (below)
//   0x18+P  8     checksum of bytes 0x00..0x18+P, seeded with the previous
//                 record's checksum (the header's for the first record)
//
//   range, inside a record's payload (kLogRange*Offset)
//   0x00    4     page number
//   0x04    2     offset of the range in the page
//   0x06    2     length L of the range
//   0x08    L     the range's bytes as they go into the file
//
// The checksum is XXH3-64 (xxHash) seeded as above: about twice the rate of
// the 8-bytes-at-a-time multiply chain of version 1 (6.9 against 3.9 GB/s
// here), whose logs, left by an older build, are still read and replayed
// with their own checksum.
//
// The chained checksum makes a log valid only up to its first damaged, torn
// or stale record: replay applies exactly a prefix of the commits. Records
// are written whole by one write each; nothing in a record refers to a later
// one.
//
// Once the database file holds every commit, the log is emptied by writing
// a new header (a new salt) over the old one; the next generation's records
// then overwrite the old ones from the start. Records of an older generation
// left behind them are never replayed: their salt is not the header's, and
// the checksum chain starts from the new header. (Overwriting file space the
// system already holds costs far less than growing a truncated file again.)
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

inline constexpr uint8_t kLogMagic[8] = {'J', 'e', 't', 'L', 'o', 'g', 0, 1};
inline constexpr uint32_t kLogVersion = 2;
inline constexpr uint32_t kLogVersionMultiplyChain = 1;
inline constexpr uint32_t kLogRecordMagic = 0x52434C4A;  // "JLCR"
inline constexpr size_t kLogHeaderSize = 32;
inline constexpr size_t kLogRecordHeaderSize = 24;
inline constexpr size_t kLogRangeHeaderSize = 8;
inline constexpr size_t kLogRangePageOffset = 0x00;
inline constexpr size_t kLogRangeStartOffset = 0x04;
inline constexpr size_t kLogRangeLengthOffset = 0x06;
inline constexpr size_t kLogChecksumSize = 8;

// The 64-bit checksum of a log of the given format version, continuing
// from seed. REQUIRES: version is kLogVersion or kLogVersionMultiplyChain.
uint64_t LogChecksum(uint32_t version, uint64_t seed, std::span<const uint8_t> bytes);

// Appends commit records to an open log file.
class LogWriter {
 public:
  // REQUIRES: file is open for writing and empty; page_size > 0.
  LogWriter(std::unique_ptr<platform::RandomAccessFile> file, uint32_t page_size, uint32_t salt);

  // Starts a record for a commit that leaves the database page_count pages long.
  void BeginRecord(uint32_t page_count);
  // Adds a changed range of one page.
  // REQUIRES: offset + bytes.size() <= page size.
  void AddRange(uint32_t page, uint16_t offset, std::span<const uint8_t> bytes);
  // Writes the record (and, for the first record of a new file, the log
  // header) with one write. On error the log may end in a torn record, which
  // replay ignores; the writer must not be used again.
  platform::Status FinishRecord();

  platform::Status Sync();
  // Empties the log: writes the header of a new generation (new salt) over
  // the old one. The file keeps its size; the next record starts right
  // after the header. Durable once Sync returns.
  platform::Status Reset();

  // Bytes of the log's current generation: 0 while it holds no record.
  uint64_t size() const { return records_ == 0 ? 0 : size_; }
  platform::RandomAccessFile* file() { return file_.get(); }

 private:
  // Appends a log header of the current salt to buffer_ and starts the
  // checksum chain from it.
  void AppendHeader();

  std::unique_ptr<platform::RandomAccessFile> file_;
  uint32_t page_size_;
  uint32_t salt_;
  uint32_t sequence_ = 0;
  uint64_t checksum_ = 0;
  uint64_t size_ = 0;      // where the next record goes (0: the file is new)
  uint32_t records_ = 0;   // records of the current generation
  uint32_t range_count_ = 0;
  std::vector<uint8_t> buffer_;
  size_t record_start_ = 0;  // where the current record starts in buffer_
};

// What a replay found.
struct LogReplay {
  uint32_t commits = 0;     // records applied
  uint32_t page_count = 0;  // pages after the last applied record (0: none)
  bool damaged_tail = false;  // bytes after the last valid record (a torn or stale end)
};

// Whether the log holds at least one valid record, i.e. a commit the
// database file may lack. An emptied log (a header, perhaps with records of
// an older generation behind it) or one with a damaged header holds none.
// Reads only the header and the first record.
platform::Status LogHoldsCommits(platform::RandomAccessFile* log, bool* out);

// Applies every valid record of the log to the database file, in order. The
// file is first grown to the last record's page count (zeros), so a full disk
// fails before any existing page changes (and the grown tail is cut off
// again). An empty log or one with a damaged header applies nothing. Does
// not sync.
platform::Status ReplayLog(platform::RandomAccessFile* log, platform::RandomAccessFile* database,
                           LogReplay* out);

}  // namespace jet
