/*
 * Builds, scans and replays a redo log of changed byte ranges in pages. A writer gathers one
 * commit in memory through BeginRecord, AddRange and FinishRecord, in that order, and FinishRecord
 * alone puts it in the file, with one write. Each record's checksum is seeded with the one before
 * it, starting from the header's, so the chain ends at the first torn or stale record. ScanLog
 * finds that intact prefix; LogHoldsCommits asks it for one record at most, while ReplayLog writes
 * the ranges of all of them into the database in log order.
 */
#include "jet/file/wal.h"

#include <algorithm>
#include <cstring>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"

namespace jet {

using platform::Status;

namespace {

// The header checksum covers just the bytes before its own offset, 0x00 to 0x17, so a field placed
// after it would go unprotected.
constexpr size_t kHeaderMagicOffset = 0x00;
constexpr size_t kHeaderVersionOffset = 0x08;
constexpr size_t kHeaderPageSizeOffset = 0x0C;
constexpr size_t kHeaderSaltOffset = 0x10;
constexpr size_t kHeaderChecksumOffset = 0x18;

// Offsets count from the record's start. The payload size leaves out this header and the trailing
// checksum.
constexpr size_t kRecordMagicOffset = 0x00;
constexpr size_t kRecordSaltOffset = 0x04;
constexpr size_t kRecordSequenceOffset = 0x08;
constexpr size_t kRecordPageCountOffset = 0x0C;
constexpr size_t kRecordRangeCountOffset = 0x10;
constexpr size_t kRecordPayloadSizeOffset = 0x14;

constexpr uint64_t kChecksumMultiplier = 0xff51afd7ed558ccdULL;
constexpr uint64_t kChecksumFinal = 0xc4ceb9fe1a85ec53ULL;
constexpr uint64_t kChecksumStart = 0x9e3779b97f4a7c15ULL;

// Largest page size a log may name (Jet pages are 2 or 4 KB).
constexpr uint32_t kMaxLogPageSize = 65536;

uint64_t Mix(uint64_t h, uint64_t w) {
  // Multiplication carries changes only towards higher bits; the shift then brings the high half
  // back down so later words meet both.
  h = (h ^ w) * kChecksumMultiplier;
  return h ^ (h >> 32);
}

// Version 1's checksum: one multiply chain over 8-byte words.
uint64_t MultiplyChainChecksum(uint64_t seed, std::span<const uint8_t> bytes) {
  // Mixing in the length first separates inputs that differ only in trailing zero bytes.
  uint64_t h = Mix(seed ^ kChecksumStart, bytes.size());
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) h = Mix(h, LoadU64(p + i));
  uint64_t tail = 0;
  // The last 0 to 7 bytes form a little-endian word: of 11 bytes, bytes 8 to 10 land in bits 0 to
  // 23. With no bytes left a zero word is still mixed in, and existing version 1 logs depend on
  // that.
  for (size_t k = 0; i + k < n; ++k) tail |= static_cast<uint64_t>(p[i + k]) << (8 * k);
  h = Mix(h, tail);
  h ^= h >> 33;
  h *= kChecksumFinal;
  return h ^ (h >> 33);
}

}  // namespace

// Any version but the multiply chain's gets XXH3, so a reader must reject unknown versions first,
// as ScanLog does.
uint64_t LogChecksum(uint32_t version, uint64_t seed, std::span<const uint8_t> bytes) {
  if (version == kLogVersionMultiplyChain) return MultiplyChainChecksum(seed, bytes);
  return XXH3_64bits_withSeed(bytes.data(), bytes.size(), seed);
}

LogWriter::LogWriter(std::unique_ptr<platform::RandomAccessFile> file, uint32_t page_size,
                     uint32_t salt)
    : file_(std::move(file)), page_size_(page_size), salt_(salt) {}

// Only fills the buffer; the caller writes it. Restarts the sequence and makes the header's
// checksum the seed for the first record.
void LogWriter::AppendHeader() {
  sequence_ = 0;
  const size_t at = buffer_.size();
  buffer_.resize(at + kLogHeaderSize, 0);
  uint8_t* h = buffer_.data() + at;
  std::memcpy(h + kHeaderMagicOffset, kLogMagic, sizeof kLogMagic);
  StoreU32(h + kHeaderVersionOffset, kLogVersion);
  StoreU32(h + kHeaderPageSizeOffset, page_size_);
  StoreU32(h + kHeaderSaltOffset, salt_);
  checksum_ = LogChecksum(kLogVersion, 0, std::span<const uint8_t>(h, kHeaderChecksumOffset));
  StoreU64(h + kHeaderChecksumOffset, checksum_);
}

// Clearing the buffer also drops a record whose write failed. While nothing has reached the file
// the header is built again, and goes out in the same write as the first record. page_count is the
// size in pages that replay gives the database if this is the last valid record.
void LogWriter::BeginRecord(uint32_t page_count) {
  buffer_.clear();
  if (size_ == 0) AppendHeader();
  record_start_ = buffer_.size();
  buffer_.resize(record_start_ + kLogRecordHeaderSize, 0);
  uint8_t* h = buffer_.data() + record_start_;
  StoreU32(h + kRecordMagicOffset, kLogRecordMagic);
  StoreU32(h + kRecordSaltOffset, salt_);
  StoreU32(h + kRecordSequenceOffset, sequence_ + 1);
  StoreU32(h + kRecordPageCountOffset, page_count);
  range_count_ = 0;
}

// The length is stored in 16 bits, so bytes may hold at most 65535. Where ranges overlap, the one
// added later wins on replay.
void LogWriter::AddRange(uint32_t page, uint16_t offset, std::span<const uint8_t> bytes) {
  size_t at = buffer_.size();
  buffer_.resize(at + kLogRangeHeaderSize + bytes.size());
  StoreU32(buffer_.data() + at + kLogRangePageOffset, page);
  StoreU16(buffer_.data() + at + kLogRangeStartOffset, offset);
  StoreU16(buffer_.data() + at + kLogRangeLengthOffset, static_cast<uint16_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer_.data() + at + kLogRangeHeaderSize, bytes.data(), bytes.size());
  ++range_count_;
}

Status LogWriter::FinishRecord() {
  // This pointer is good only until the resize below, which may move the buffer; both counts are
  // therefore stored first, which also puts them under the checksum.
  uint8_t* h = buffer_.data() + record_start_;
  size_t payload = buffer_.size() - record_start_ - kLogRecordHeaderSize;
  StoreU32(h + kRecordRangeCountOffset, range_count_);
  StoreU32(h + kRecordPayloadSizeOffset, static_cast<uint32_t>(payload));
  uint64_t sum = LogChecksum(kLogVersion, checksum_,
                             std::span<const uint8_t>(buffer_.data() + record_start_,
                                                      buffer_.size() - record_start_));
  size_t at = buffer_.size();
  buffer_.resize(at + kLogChecksumSize);
  StoreU64(buffer_.data() + at, sum);
  Status s = file_->WriteAt(size_, buffer_);
  if (!s.ok()) return s.WithContext("cannot append to the log");
  // The writer's position, chain and sequence advance only after a successful write, so a retry
  // after a failure starts at the same offset and overwrites any partial record.
  size_ += buffer_.size();
  checksum_ = sum;
  ++sequence_;
  ++records_;
  return Status::Ok();
}

// FinishRecord does not sync, which leaves it to the caller whether each commit pays for one.
Status LogWriter::Sync() { return file_->Sync(); }

// Old records stay in the file behind the new header, but their salt no longer matches, so a scan
// stops before them. The database must already hold their changes when this is called.
Status LogWriter::Reset() {
  ++salt_;
  buffer_.clear();
  AppendHeader();
  Status s = file_->WriteAt(0, buffer_);
  if (!s.ok()) return s.WithContext("cannot empty the log");
  // A nonzero size keeps BeginRecord from adding a second header; the next record starts right
  // behind this one.
  size_ = kLogHeaderSize;
  records_ = 0;
  return Status::Ok();
}

namespace {

// A valid record of a log: where it lies.
struct RecordSpan {
  uint64_t at;
  // Includes the record header and the trailing checksum.
  size_t size;
};

// Finds the log's valid records (the prefix whose chained checksums hold)
// without writing anything. Corrupt when a record with a valid checksum has
// malformed ranges.
Status ScanLog(platform::RandomAccessFile* log, uint32_t* page_size_out,
               std::vector<RecordSpan>* records, LogReplay* out,
               uint32_t max_records = UINT32_MAX) {
  uint64_t log_size = 0;
  PLATFORM_RETURN_IF_ERROR(log->Size(&log_size));
  uint8_t header[kLogHeaderSize];
  size_t got = 0;
  PLATFORM_RETURN_IF_ERROR(log->ReadAt(0, header, &got));
  // An empty file is a log without commits; a partial header, say 5 bytes, also counts as a
  // damaged tail.
  if (got < kLogHeaderSize) {
    out->damaged_tail = log_size > 0;
    return Status::Ok();
  }
  uint64_t checksum = LoadU64(header + kHeaderChecksumOffset);
  uint32_t page_size = LoadU32(header + kHeaderPageSizeOffset);
  const uint32_t version = LoadU32(header + kHeaderVersionOffset);
  if (std::memcmp(header + kHeaderMagicOffset, kLogMagic, sizeof kLogMagic) != 0 ||
      (version != kLogVersion && version != kLogVersionMultiplyChain) ||
      LogChecksum(version, 0, std::span<const uint8_t>(header, kHeaderChecksumOffset)) != checksum ||
      page_size == 0 || page_size > kMaxLogPageSize) {
    // An unusable header gives Ok with no records, and the page size output stays unset.
    out->damaged_tail = true;
    return Status::Ok();
  }
  *page_size_out = page_size;
  uint32_t salt = LoadU32(header + kHeaderSaltOffset);
  uint64_t at = kLogHeaderSize;
  std::vector<uint8_t> record;
  while (at < log_size && out->commits < max_records) {
    uint8_t rh[kLogRecordHeaderSize];
    PLATFORM_RETURN_IF_ERROR(log->ReadAt(at, rh, &got));
    if (got < kLogRecordHeaderSize) break;
    uint32_t payload = LoadU32(rh + kRecordPayloadSizeOffset);
    // Summed in 64 bits, so a payload size near the 32-bit limit cannot wrap and pass the length
    // check below.
    uint64_t total = kLogRecordHeaderSize + static_cast<uint64_t>(payload) + kLogChecksumSize;
    if (LoadU32(rh + kRecordMagicOffset) != kLogRecordMagic ||
        LoadU32(rh + kRecordSaltOffset) != salt ||
        LoadU32(rh + kRecordSequenceOffset) != out->commits + 1 || total > log_size - at) {
      break;
    }
    // The total was checked against the rest of the log, so a garbage size cannot cause an
    // allocation larger than the file.
    record.resize(static_cast<size_t>(total));
    PLATFORM_RETURN_IF_ERROR(log->ReadAt(at, record, &got));
    if (got != record.size()) break;
    size_t body = record.size() - kLogChecksumSize;
    uint64_t sum = LogChecksum(version, checksum, std::span<const uint8_t>(record.data(), body));
    if (sum != LoadU64(record.data() + body)) break;
    // The checksum matched: the ranges are as written. Check them anyway, so
    // a log from a buggy writer cannot write outside a page.
    uint32_t ranges = LoadU32(rh + kRecordRangeCountOffset);
    size_t pos = kLogRecordHeaderSize;
    bool well_formed = true;
    for (uint32_t r = 0; r < ranges && well_formed; ++r) {
      if (body - pos < kLogRangeHeaderSize) {
        well_formed = false;
        break;
      }
      uint16_t offset = LoadU16(record.data() + pos + kLogRangeStartOffset);
      uint16_t length = LoadU16(record.data() + pos + kLogRangeLengthOffset);
      pos += kLogRangeHeaderSize;
      // pos never passes body, so the subtraction cannot wrap. With 4096-byte pages, offset 4090
      // and length 6 just fit; length 7 is malformed.
      if (body - pos < length || static_cast<uint32_t>(offset) + length > page_size) {
        well_formed = false;
        break;
      }
      pos += length;
    }
    if (!well_formed || pos != body) {
      return Status::Corrupt(log->path() + ": commit record " + std::to_string(out->commits + 1) +
                             " has a valid checksum but malformed ranges");
    }
    records->push_back(RecordSpan{at, static_cast<size_t>(total)});
    checksum = sum;
    out->commits += 1;
    out->page_count = LoadU32(rh + kRecordPageCountOffset);
    at += total;
  }
  // Also true when the scan stopped at max_records or at old records left by Reset.
  out->damaged_tail = at < log_size;
  return Status::Ok();
}

// Grows the database to `want` bytes with zeros, in page-sized writes.
Status GrowWithZeros(platform::RandomAccessFile* database, uint64_t size, uint64_t want,
                     uint32_t page_size) {
  constexpr uint64_t kPagesPerWrite = 32;
  // REQUIRES size <= want. Growing 4096-byte pages from 2 to 37 uses a 32-page buffer: one write
  // of 32 pages, then one of 3.
  std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(want - size, page_size * kPagesPerWrite)), 0);
  for (uint64_t off = size; off < want; off += zeros.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), want - off));
    PLATFORM_RETURN_IF_ERROR(database->WriteAt(off, std::span<const uint8_t>(zeros.data(), n)));
  }
  return Status::Ok();
}

}  // namespace

Status LogHoldsCommits(platform::RandomAccessFile* log, bool* out) {
  uint32_t page_size = 0;
  std::vector<RecordSpan> records;
  LogReplay scan;
  // One valid record settles the answer, so the rest of the log is not read.
  PLATFORM_RETURN_IF_ERROR(ScanLog(log, &page_size, &records, &scan, /*max_records=*/1));
  *out = !records.empty();
  return Status::Ok();
}

// Ranges are written at fixed places, so an interrupted replay can be run again from the start. It
// neither syncs the database nor changes the log; the log must be kept until the database has been
// synced.
Status ReplayLog(platform::RandomAccessFile* log, platform::RandomAccessFile* database,
                 LogReplay* out) {
  *out = LogReplay{};
  uint32_t page_size = 0;
  std::vector<RecordSpan> records;
  PLATFORM_RETURN_IF_ERROR(ScanLog(log, &page_size, &records, out));
  if (records.empty()) return Status::Ok();

  // Reserve the file's final size before any page changes: on a full disk
  // the replay fails here, with the file as it was (the tail written so far
  // is cut off again, where the disk allows).
  uint64_t size = 0;
  PLATFORM_RETURN_IF_ERROR(database->Size(&size));
  uint64_t want = static_cast<uint64_t>(out->page_count) * page_size;
  if (size < want) {
    Status s = GrowWithZeros(database, size, want, page_size);
    if (!s.ok()) {
      // Cut the zeros off again where the disk allows; the growth's failure
      // is what the caller hears.
      platform::IgnoreResult(database->Truncate(size));
      return s.WithContext("replaying the log (no page was changed)");
    }
  }
  std::vector<uint8_t> record;
  // Log order matters: a later commit must overwrite an earlier one's bytes.
  for (const RecordSpan& span : records) {
    record.resize(span.size);
    size_t got = 0;
    PLATFORM_RETURN_IF_ERROR(log->ReadAt(span.at, record, &got));
    if (got != record.size()) return Status::IoError(log->path() + ": the log changed while replayed");
    uint32_t ranges = LoadU32(record.data() + kRecordRangeCountOffset);
    size_t pos = kLogRecordHeaderSize;
    // ScanLog has checked that the ranges fill the payload exactly, so this walk needs no bounds
    // checks. Page 2, offset 100 with 4096-byte pages goes to byte 8292.
    for (uint32_t r = 0; r < ranges; ++r) {
      uint32_t page = LoadU32(record.data() + pos + kLogRangePageOffset);
      uint16_t offset = LoadU16(record.data() + pos + kLogRangeStartOffset);
      uint16_t length = LoadU16(record.data() + pos + kLogRangeLengthOffset);
      pos += kLogRangeHeaderSize;
      Status s = database->WriteAt(static_cast<uint64_t>(page) * page_size + offset,
                                   std::span<const uint8_t>(record.data() + pos, length));
      if (!s.ok()) return s.WithContext("replaying the log");
      pos += length;
    }
  }
  return Status::Ok();
}

}  // namespace jet
