/*
 * Reads and caches database pages and makes changes durable through a log beside the file. A write
 * copies the page into the running transaction; Commit logs the bytes that differ and moves the
 * page to the committed set, and a checkpoint later writes that set to the file and empties the
 * log. Reads search the same stages from newest to oldest: transaction, committed set, cache,
 * file. Open replays a leftover log first, and Configure must supply the page size before pages
 * are read or written. A failed commit or checkpoint blocks further writes through this pager.
 */
#include "jet/pager.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "jet/rc4.h"

namespace jet {

using platform::OpenMode;
using platform::RandomAccessFile;
using platform::Status;

namespace {

// Equal bytes between two changed spans of a page shorter than this are
// logged with them: a new range would cost its header anyway.
constexpr size_t kRangeJoinGap = kLogRangeHeaderSize;
// Most pages a checkpoint writes in one call.
constexpr size_t kCheckpointRunPages = 32;

// Appends to out the [begin, end) spans where a and b differ; spans fewer
// than kRangeJoinGap equal bytes apart are joined. Compares a word at a
// time: an index change shifts half a page, and the log gets all of it.
void DiffRanges(const uint8_t* a, const uint8_t* b, size_t n,
                std::vector<std::pair<size_t, size_t>>* out) {
  constexpr size_t kWord = 8;
  size_t i = 0;
  while (i < n) {
    while (i + kWord <= n && std::memcmp(a + i, b + i, kWord) == 0) i += kWord;
    while (i < n && a[i] == b[i]) ++i;
    if (i >= n) break;
    size_t begin = i;
    size_t end = i + 1;  // past the last differing byte so far
    // Here j - end counts the equal bytes since the last difference. If the gap were 6,
    // differences at bytes 10 and 14 would give one span [10, 15), while 10 and 18 would give [10,
    // 11) and [18, 19).
    for (size_t j = end; j < n && j - end < kRangeJoinGap;) {
      if (j + kWord <= n) {
        if (std::memcmp(a + j, b + j, kWord) != 0) {
          // The search needs no bound, since memcmp has just found a difference within this word.
          size_t first = j;
          while (a[first] == b[first]) ++first;
          // The word began within the gap, but its first difference may lie beyond it. The outer
          // loop then finds that difference again and starts a new span there.
          if (first - end >= kRangeJoinGap) break;
          size_t last = j + kWord - 1;
          while (a[last] == b[last]) --last;
          end = last + 1;
        }
        j += kWord;
      } else {
        if (a[j] != b[j]) end = j + 1;
        ++j;
      }
    }
    out->emplace_back(begin, end);
    i = end;
  }
}

// Encodes or decodes (the same operation) page `number` of an encoded file.
void ApplyPageMask(uint32_t page_key, PageNumber number, std::span<uint8_t> bytes) {
  // The page number is mixed in so that each page has its own key. With page_key 0x01020304 and
  // page 5, k is 0x01020301 and the key bytes are 01 03 02 01.
  uint32_t k = page_key ^ number;
  std::array<uint8_t, 4> key = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                                static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
  Rc4Apply(key, bytes);
}

// Mixes two clocks and an address, then folds the high half into the low one so that both affect
// the 32 bits returned.
uint32_t NewLogSalt(const void* seed) {
  auto now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  auto tick = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t mixed = now ^ (tick << 17) ^ reinterpret_cast<uintptr_t>(seed);
  return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

// Replays a pending log into the open, locked database file, makes the result
// durable and empties the log. Nothing to do when there is no log.
Status RecoverLog(platform::FileSystem* fs, const std::string& path, RandomAccessFile* database) {
  std::string log_path = LogPathFor(path);
  if (!fs->FindFile(log_path)) return Status::Ok();
  std::unique_ptr<RandomAccessFile> log;
  PLATFORM_RETURN_IF_ERROR(fs->Open(log_path, OpenMode::kReadWrite, &log));
  uint64_t size = 0;
  PLATFORM_RETURN_IF_ERROR(log->Size(&size));
  if (size == 0) return Status::Ok();
  LogReplay replay;
  Status s = ReplayLog(log.get(), database, &replay);
  if (!s.ok()) return s.WithContext(path + ": cannot apply the log of an interrupted write");
  // The replayed pages must be durable before the log is emptied, or a power cut between the two
  // could lose both copies of a commit.
  if (replay.commits > 0) PLATFORM_RETURN_IF_ERROR(database->Sync());
  PLATFORM_RETURN_IF_ERROR(log->Truncate(0));
  return log->Sync();
}

}  // namespace

std::string LogPathFor(const std::string& database_path) { return database_path + "-log"; }

Status Pager::Open(platform::FileSystem* fs, const std::string& path, const PagerOptions& options,
                   std::unique_ptr<Pager>* out) {
  std::unique_ptr<Pager> pager(new Pager());
  std::unique_ptr<RandomAccessFile> file;
  std::string log_path = LogPathFor(path);
  if (options.writable) {
    PLATFORM_RETURN_IF_ERROR(fs->Open(path, OpenMode::kReadWrite, &file));
    // The lock comes before recovery, so the log of a writer still at work is not replayed.
    // Recovery comes before kCreateOrTruncate, which would throw away the commits still in the
    // log.
    Status s = file->LockExclusive();
    if (!s.ok()) return s.WithContext("cannot open for writing");
    PLATFORM_RETURN_IF_ERROR(RecoverLog(fs, path, file.get()));
    PLATFORM_RETURN_IF_ERROR(fs->Open(log_path, OpenMode::kCreateOrTruncate, &pager->log_file_));
    pager->writable_ = true;
  } else {
    if (fs->FindFile(log_path)) {
      // A log beside the file: a writer is at work, or was interrupted. When
      // no writer holds the lock, apply what the log holds and remove it.
      uint64_t log_size = 0;
      std::unique_ptr<RandomAccessFile> log;
      if (fs->Open(log_path, OpenMode::kReadOnly, &log).ok()) {
        PLATFORM_RETURN_IF_ERROR(log->Size(&log_size));
      }
      // Closed here because RecoverLog opens the log itself and Delete then removes it.
      log.reset();
      std::unique_ptr<RandomAccessFile> writer;
      // Replaying writes to the database, so even a read-only open needs a writable handle for a
      // moment. Failure to open or lock it is tolerated when the log was seen to be empty.
      Status s = fs->Open(path, OpenMode::kReadWrite, &writer);
      if (s.ok()) s = writer->LockExclusive();
      if (s.ok()) s = RecoverLog(fs, path, writer.get());
      if (s.ok()) s = fs->Delete(log_path);
      // An empty log holds nothing the file lacks: read on.
      if (!s.ok() && log_size > 0) {
        return s.WithContext(path + ": a write to this file is unfinished and its log (" +
                             log_path + ") cannot be applied");
      }
      writer.reset();  // releases the lock
    }
    PLATFORM_RETURN_IF_ERROR(fs->Open(path, OpenMode::kReadOnly, &file));
  }
  // Measured after recovery, since a replay can make the file longer.
  PLATFORM_RETURN_IF_ERROR(file->Size(&pager->file_size_));
  pager->file_ = std::move(file);
  pager->fs_ = fs;
  pager->path_ = path;
  pager->options_ = options;
  pager->log_salt_ = NewLogSalt(pager.get());
  // With no capacity at all, each page would be evicted as soon as it was read.
  if (pager->options_.cache_pages == 0) pager->options_.cache_pages = 1;
  *out = std::move(pager);
  return Status::Ok();
}

// An error from this Close is lost, so a caller that needs to know about the last checkpoint calls
// Close itself.
Pager::~Pager() {
  if (writable_) Close();
}

// Needs no page size, so the header can be read before Configure is called. The bytes come back as
// stored, without unmasking.
Status Pager::ReadFileStart(std::span<uint8_t> out, size_t* read) {
  return file_->ReadAt(0, out, read);
}

void Pager::Configure(uint32_t page_size, uint32_t page_key) {
  page_size_ = page_size;
  page_key_ = page_key;
  // A partial page at the end is not counted: 10000 bytes with 4096-byte pages give 2.
  page_count_ = page_size == 0 ? 0 : static_cast<uint32_t>(file_size_ / page_size);
  // Cached pages were cut and decoded under the previous size and key.
  lru_.clear();
  index_.clear();
  if (writable_ && log_file_ && page_size != 0) {
    log_ = std::make_unique<LogWriter>(std::move(log_file_), page_size, log_salt_);
  }
}

Status Pager::ReadPage(PageNumber number, PageRef* out) {
  if (in_transaction_) {
    auto t = transaction_.find(number);
    if (t != transaction_.end()) {
      // The caller gets a copy because the writer's pointer can still change these bytes, while a
      // PageRef should keep showing what was read. ViewPage avoids this cost.
      auto copy = std::make_shared<Page>();
      copy->number = number;
      copy->bytes = t->second.now;
      *out = std::move(copy);
      return Status::Ok();
    }
  }
  if (!committed_.empty()) {
    auto c = committed_.find(number);
    if (c != committed_.end()) {
      *out = c->second;
      return Status::Ok();
    }
  }
  auto hit = index_.find(number);
  if (hit != index_.end()) {
    // Moves the page to the most recently used end. Splicing keeps list iterators valid, so index_
    // needs no update.
    lru_.splice(lru_.begin(), lru_, hit->second);
    *out = *hit->second;
    return Status::Ok();
  }
  if (!file_) return Status::InvalidArgument(path_ + ": the pager was abandoned");
  // Pages appended but not yet checkpointed lie within page_count_ and were found in the maps
  // above, so they do not reach the file read.
  if (number >= page_count_) {
    return Status::Corrupt(path_ + ": page " + std::to_string(number) +
                           " lies beyond the end of the file (" + std::to_string(page_count_) +
                           " pages)");
  }
  auto page = std::make_shared<Page>();
  page->number = number;
  page->bytes.resize(page_size_);
  size_t got = 0;
  Status s = file_->ReadAt(static_cast<uint64_t>(number) * page_size_, page->bytes, &got);
  if (!s.ok()) return s.WithContext(path_ + ": page " + std::to_string(number));
  if (got != page_size_) {
    return Status::Corrupt(path_ + ": file ends inside page " + std::to_string(number));
  }
  ++page_reads_;
  // Page 0 is stored plain even in an encoded file.
  if (number != 0 && page_key_ != 0) ApplyPageMask(page_key_, number, page->bytes);
  PageRef ref = std::move(page);
  lru_.push_front(ref);
  index_[number] = lru_.begin();
  // Eviction drops only the cache's reference; a caller still holding the PageRef keeps its page.
  while (lru_.size() > options_.cache_pages) {
    index_.erase(lru_.back()->number);
    lru_.pop_back();
  }
  *out = std::move(ref);
  return Status::Ok();
}

// ---- Writing

Status Pager::CheckWritable(const char* what) const {
  if (!writable_) {
    return Status::InvalidArgument(path_ + ": cannot " + what + ": the file is open read-only");
  }
  // The first failure of a commit or checkpoint stays, and later write calls return it until the
  // file is opened again.
  if (!broken_.ok()) return broken_;
  if (page_size_ == 0 || !log_) {
    return Status::InvalidArgument(path_ + ": cannot " + what + " before the header is read");
  }
  return Status::Ok();
}

Status Pager::BeginTransaction() {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("begin a transaction"));
  if (in_transaction_) {
    return Status::InvalidArgument(path_ + ": a transaction is already running");
  }
  in_transaction_ = true;
  // Rollback returns to this count, and Commit compares with it to notice appended pages.
  transaction_start_pages_ = page_count_;
  return Status::Ok();
}

Status Pager::ViewPage(PageNumber number, PageRef* hold, std::span<const uint8_t>* out) {
  if (in_transaction_) {
    auto t = transaction_.find(number);
    if (t != transaction_.end()) {
      // The span points straight into the transaction's buffer, so there is nothing to hold. It
      // shows later writes to the page and must not be used after Commit or Rollback. In the other
      // case, hold keeps the bytes alive.
      hold->reset();
      *out = t->second.now;
      return Status::Ok();
    }
  }
  PLATFORM_RETURN_IF_ERROR(ReadPage(number, hold));
  *out = (*hold)->bytes;
  return Status::Ok();
}

Status Pager::GetPageForWrite(PageNumber number, uint8_t** data) {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("write a page"));
  if (!in_transaction_) {
    return Status::InvalidArgument(path_ + ": page " + std::to_string(number) +
                                   " written outside a transaction");
  }
  auto t = transaction_.find(number);
  if (t == transaction_.end()) {
    PageRef current;
    PLATFORM_RETURN_IF_ERROR(ReadPage(number, &current));
    // The first copy stays as it was for Commit to compare with; the second is the one handed out.
    // Later calls for the same page find this entry, so the original is taken once per
    // transaction.
    t = transaction_.emplace(number, TransactionPage{current->bytes, current->bytes}).first;
  }
  *data = t->second.now.data();
  return Status::Ok();
}

Status Pager::AppendPage(PageNumber* number, uint8_t** data) {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("append a page"));
  if (!in_transaction_) {
    return Status::InvalidArgument(path_ + ": page appended outside a transaction");
  }
  // One more page would wrap the count to zero.
  if (page_count_ == UINT32_MAX) {
    return Status::NoSpace(path_ + ": the file has the most pages a database can have");
  }
  PageNumber n = page_count_++;
  std::vector<uint8_t> zeros(page_size_, 0);
  // The original counts as all zeros, so only the nonzero bytes of a new page are logged. A page
  // left zero adds no range and is known from the page count in the record alone.
  auto t = transaction_.emplace(n, TransactionPage{zeros, zeros}).first;
  *number = n;
  *data = t->second.now.data();
  return Status::Ok();
}

// The result may refer to encoded_, which the next call overwrites, so each caller uses it up
// before asking for another page.
std::span<const uint8_t> Pager::StoredForm(PageNumber number, const std::vector<uint8_t>& plain) {
  if (page_key_ == 0 || number == 0) return plain;
  encoded_ = plain;
  ApplyPageMask(page_key_, number, encoded_);
  return encoded_;
}

Status Pager::WriteCommitRecord() {
  log_->BeginRecord(page_count_);
  std::vector<std::pair<size_t, size_t>> ranges;
  for (auto& [number, page] : transaction_) {
    ranges.clear();
    // Ranges are found in the plain bytes but logged in stored form. That works because the mask
    // is XORed byte by byte: where the plain bytes are equal, the stored ones are too.
    DiffRanges(page.before.data(), page.now.data(), page_size_, &ranges);
    if (ranges.empty()) continue;
    std::span<const uint8_t> stored = StoredForm(number, page.now);
    for (auto [begin, end] : ranges) {
      log_->AddRange(number, static_cast<uint16_t>(begin), stored.subspan(begin, end - begin));
    }
  }
  return log_->FinishRecord();
}

Status Pager::Commit() {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("commit"));
  if (!in_transaction_) return Status::InvalidArgument(path_ + ": commit without a transaction");
  // An append counts as a change by itself. Pages taken for writing but left the same do not, and
  // a transaction of only those writes no record.
  bool changed = page_count_ != transaction_start_pages_;
  for (const auto& entry : transaction_) {
    if (changed) break;
    changed = entry.second.before != entry.second.now;
  }
  if (changed) {
    Status s = WriteCommitRecord();
    // Under the other sync modes the record is not forced to disk here, so a power cut may lose
    // recent commits.
    if (s.ok() && options_.sync == SyncMode::kEveryCommit) s = log_->Sync();
    if (!s.ok()) {
      // Takes back the page count and drops the changes, so that reads go on showing the earlier
      // commits.
      Rollback();
      broken_ = s.WithContext(path_ + ": the commit failed (the file holds the commits before "
                                      "it, and perhaps this one when it is next opened)");
      return broken_;
    }
  }
  for (auto& [number, page] : transaction_) {
    // Unchanged old pages are still in the file or in committed_. An appended page is kept even
    // when all zero, because the file does not hold it yet.
    if (number < transaction_start_pages_ && page.before == page.now) continue;
    auto committed = std::make_shared<Page>();
    committed->number = number;
    committed->bytes = std::move(page.now);
    // A stale cache node would later share its number with the node WriteCheckpoint adds, and
    // evicting it would erase the index_ entry of the newer one.
    DropCached(number);
    committed_[number] = std::move(committed);
  }
  transaction_.clear();
  in_transaction_ = false;
  if (log_->size() > options_.checkpoint_log_bytes ||
      committed_.size() > options_.checkpoint_pages) {
    Status s = Checkpoint();
    // The transaction itself has succeeded by now; the error concerns only the copying into the
    // file.
    if (!s.ok()) return s.WithContext("the commit is in the log");
  }
  return Status::Ok();
}

void Pager::Rollback() {
  // Without a transaction the count stays as it is, so Close can call this at any time.
  if (in_transaction_) page_count_ = transaction_start_pages_;
  transaction_.clear();
  in_transaction_ = false;
}

void Pager::DropCached(PageNumber number) {
  auto hit = index_.find(number);
  if (hit == index_.end()) return;
  // The list node goes first, as its iterator is stored in the map entry erased next.
  lru_.erase(hit->second);
  index_.erase(hit);
}

Status Pager::WriteCheckpoint() {
  bool sync = options_.sync != SyncMode::kNever;
  // The log first: once it is durable, a cut during the page writes below
  // is repaired by replaying it.
  if (sync) PLATFORM_RETURN_IF_ERROR(log_->Sync());
  std::vector<PageNumber> pages;
  pages.reserve(committed_.size());
  for (const auto& entry : committed_) pages.push_back(entry.first);
  // The run search below relies on ascending page numbers.
  std::sort(pages.begin(), pages.end());
  // Runs of consecutive pages (long values, a growing table) go out in one
  // write each.
  std::vector<uint8_t> run;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    run.clear();
    // The page numbers must rise in step with the positions: pages 4, 5, 6 and 9 go out as one
    // write of 4-6 and one of 9.
    while (j < pages.size() && j - i < kCheckpointRunPages && pages[j] - pages[i] == j - i) {
      std::span<const uint8_t> stored = StoredForm(pages[j], committed_[pages[j]]->bytes);
      // Copied at once, since the next StoredForm call may reuse the same buffer.
      run.insert(run.end(), stored.begin(), stored.end());
      ++j;
    }
    Status s = file_->WriteAt(static_cast<uint64_t>(pages[i]) * page_size_, run);
    if (!s.ok()) {
      std::string which = j - i == 1 ? "page " + std::to_string(pages[i])
                                     : "pages " + std::to_string(pages[i]) + "-" + std::to_string(pages[j - 1]);
      return s.WithContext(path_ + ": " + which);
    }
    i = j;
  }
  if (sync) PLATFORM_RETURN_IF_ERROR(file_->Sync());
  // The file now holds every commit. Empty the log durably before it is
  // reused, so no older record can ever be replayed over newer pages.
  PLATFORM_RETURN_IF_ERROR(log_->Reset());
  if (sync) PLATFORM_RETURN_IF_ERROR(log_->Sync());
  file_size_ = std::max(file_size_, static_cast<uint64_t>(page_count_) * page_size_);
  // Written pages move to the cache, which saves reading them back. They go in by ascending
  // number, so when they exceed the capacity the highest numbers remain.
  for (PageNumber n : pages) {
    lru_.push_front(committed_[n]);
    index_[n] = lru_.begin();
  }
  while (lru_.size() > options_.cache_pages) {
    index_.erase(lru_.back()->number);
    lru_.pop_back();
  }
  committed_.clear();
  return Status::Ok();
}

Status Pager::Checkpoint() {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("checkpoint"));
  // The page count would include appended pages that are not committed.
  if (in_transaction_) {
    return Status::InvalidArgument(path_ + ": cannot checkpoint inside a transaction");
  }
  if (committed_.empty() && log_->size() == 0) return Status::Ok();
  Status s = WriteCheckpoint();
  if (!s.ok()) {
    broken_ = s.WithContext("checkpoint failed; the log keeps every commit for the next open");
    return broken_;
  }
  ++checkpoints_;
  return Status::Ok();
}

Status Pager::Close() {
  if (!writable_) return Status::Ok();
  Rollback();
  // After an earlier failure no checkpoint is tried, and the log is left in place for recovery.
  Status s = broken_;
  if (s.ok() && log_) s = Checkpoint();
  // The log is closed before it is deleted below.
  log_.reset();
  log_file_.reset();
  // A log that could not be checkpointed stays for the next open.
  if (s.ok()) s = fs_->Delete(LogPathFor(path_));
  // The lock is released even after a failure, but the first error is the one returned. Clearing
  // writable_ then makes a second Close, or the destructor, do nothing.
  Status u = file_->Unlock();
  if (s.ok()) s = u;
  writable_ = false;
  return s;
}

// Drops everything in memory without a checkpoint and leaves the log file where it is, so commits
// that reached it are replayed by the next open. ReadPage refuses from then on because file_ is
// gone.
void Pager::Abandon() {
  transaction_.clear();
  in_transaction_ = false;
  committed_.clear();
  lru_.clear();
  index_.clear();
  log_.reset();
  log_file_.reset();
  file_.reset();
  writable_ = false;
}

uint64_t Pager::log_size() const { return log_ ? log_->size() : 0; }

}  // namespace jet
