#include "jet/file/pager.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "jet/file/byte_store.h"
#include "jet/file/rc4.h"

namespace jet {

using platform::FileLock;
using platform::LockMode;
using platform::OpenMode;
using platform::RandomAccessFile;
using platform::Status;

namespace {

// Pages are compared this many bytes at a time.
constexpr size_t kDiffBlock = 32;
// Misses on consecutive pages before the pager reads ahead, and the most
// pages one read takes.
constexpr int kReadAheadAfter = 3;
constexpr size_t kReadAheadPages = 16;
// Page buffers a pager keeps for its next transactions.
constexpr size_t kSpareBuffers = 64;
// Most pages a checkpoint writes in one call.
constexpr size_t kCheckpointRunPages = 32;
// Checkpoints put off while readers hold the file let the log and the
// committed pages grow to this many times their thresholds; then the next
// transaction waits for the readers (or gets Busy).
constexpr uint64_t kDeferredCheckpointFactor = 4;

// Equal bytes skipped at once by DiffRanges: whole blocks, so spans end
// where they would block by block.
constexpr size_t kEqualStretch = 8 * kDiffBlock;

// Whether two blocks hold the same bytes. No early exit: the compiler makes
// a few vector instructions of it.
bool BlockEqual(const uint8_t* a, const uint8_t* b) {
  uint64_t x[kDiffBlock / 8];
  uint64_t y[kDiffBlock / 8];
  std::memcpy(x, a, kDiffBlock);
  std::memcpy(y, b, kDiffBlock);
  uint64_t differ = 0;
  for (size_t k = 0; k < kDiffBlock / 8; ++k) differ |= x[k] ^ y[k];
  return differ == 0;
}

// Whether a and b differ in the block at `at` (shorter at the end).
bool BlockDiffers(const uint8_t* a, const uint8_t* b, size_t at, size_t n) {
  if (at + kDiffBlock <= n) return !BlockEqual(a + at, b + at);
  return std::memcmp(a + at, b + at, n - at) != 0;
}

// Appends to out the [begin, end) spans where a and b differ, exact at both
// ends. Blocks are compared whole: a change shifts half an index page, and
// the log gets all of it. Equal bytes between changes in neighbouring blocks
// are logged with them; a whole equal block (more bytes than a range's
// header) ends a span.
void DiffRanges(const uint8_t* a, const uint8_t* b, size_t n,
                std::vector<std::pair<size_t, size_t>>* out) {
  size_t i = 0;
  while (i < n) {
    // Long equal stretches (most of a page) go by memcmp, which the library
    // runs wider than a block; a span never continues across one.
    while (i + kEqualStretch <= n && std::memcmp(a + i, b + i, kEqualStretch) == 0) {
      i += kEqualStretch;
    }
    if (i >= n) break;
    if (!BlockDiffers(a, b, i, n)) {
      i += kDiffBlock;
      continue;
    }
    size_t begin = i;
    while (a[begin] == b[begin]) ++begin;
    size_t j = std::min(i + kDiffBlock, n);
    while (j < n && BlockDiffers(a, b, j, n)) j = std::min(j + kDiffBlock, n);
    size_t end = j;  // the block before j holds the last difference
    while (a[end - 1] == b[end - 1]) --end;
    out->emplace_back(begin, end);
    i = j;
  }
}

// Encodes or decodes (the same operation) page `number` of an encoded file.
void ApplyPageMask(uint32_t page_key, PageNumber number, std::span<uint8_t> bytes) {
  uint32_t k = page_key ^ number;
  std::array<uint8_t, 4> key;
  StoreU32(key.data(), k);
  Rc4Apply(key, bytes);
}

uint32_t NewLogSalt(const void* seed) {
  auto now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  auto tick = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t mixed = now ^ (tick << 17) ^ reinterpret_cast<uintptr_t>(seed);
  return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

// Takes a lock, trying again until the deadline while another program holds
// it the conflicting way; Busy when it is still held then.
Status LockWaiting(RandomAccessFile* file, FileLock lock, LockMode mode, int wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    Status s = file->Lock(lock, mode);
    if (s.code() != platform::StatusCode::kBusy || std::chrono::steady_clock::now() >= deadline) {
      return s;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// The message of an open that finds a log it cannot replay.
Status NeedsReplay(const std::string& path, const Status& cause) {
  return cause.WithContext(path + ": the file needs its log (" + LogPathFor(path) +
                           ") replayed, and that could not be done; the file and its log are "
                           "kept as they were for an open that can finish it");
}

// Replays a pending log into the database file (open for writing, with the
// writer lock held), makes the result durable and removes the log. A log
// without commits (none, empty, or emptied by its last checkpoint) is
// removed where the folder allows, and nothing else is done. Holds the
// readers lock while it writes pages, waiting up to wait_ms for readers to
// let go.
Status RecoverLog(platform::FileSystem* fs, const std::string& path, RandomAccessFile* database,
                  int wait_ms) {
  std::string log_path = LogPathFor(path);
  if (!fs->FindFile(log_path)) return Status::Ok();
  std::unique_ptr<RandomAccessFile> log;
  PLATFORM_RETURN_IF_ERROR(fs->Open(log_path, OpenMode::kReadWrite, &log));
  bool holds_commits = false;
  PLATFORM_RETURN_IF_ERROR(LogHoldsCommits(log.get(), &holds_commits));
  if (!holds_commits) {
    log.reset();
    // Tidying only: a log without commits holds nothing to replay, and the
    // writer's first commit starts the file afresh.
    platform::IgnoreResult(fs->Delete(log_path));
    return Status::Ok();
  }
  Status s = LockWaiting(database, FileLock::kReaders, LockMode::kExclusive, wait_ms);
  if (s.code() == platform::StatusCode::kBusy) {
    return Status::Busy(path + ": the file needs its log (" + log_path +
                        ") replayed, and another program is reading it; try again when it is "
                        "done");
  }
  if (!s.ok()) return NeedsReplay(path, s);
  LogReplay replay;
  s = ReplayLog(log.get(), database, &replay);
  if (s.ok() && replay.commits > 0) s = database->Sync();
  if (!s.ok()) {
    // The replay's failure is what the caller needs to hear.
    platform::IgnoreResult(database->Unlock(FileLock::kReaders));
    return NeedsReplay(path, s);
  }
  // The file holds every commit: empty the log durably, then remove it.
  s = log->Truncate(0);
  if (s.ok()) s = log->Sync();
  log.reset();
  if (s.ok()) s = fs->Delete(log_path);
  Status u = database->Unlock(FileLock::kReaders);
  if (!s.ok()) {
    return s.WithContext(path + ": the file holds the commits of its log (" + log_path +
                         "), but the log could not be removed");
  }
  return u;
}

}  // namespace

std::string LogPathFor(const std::string& database_path) { return database_path + "-log"; }

Status Pager::OpenForReading(platform::FileSystem* fs, const std::string& path,
                             const PagerOptions& options, std::unique_ptr<RandomAccessFile>* out) {
  std::string log_path = LogPathFor(path);
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.lock_wait_ms);
  for (;;) {
    std::unique_ptr<RandomAccessFile> file;
    PLATFORM_RETURN_IF_ERROR(fs->Open(path, OpenMode::kReadOnly, &file));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    Status s = LockWaiting(file.get(), FileLock::kReaders, LockMode::kShared,
                           static_cast<int>(std::max<int64_t>(0, left.count())));
    if (s.code() == platform::StatusCode::kBusy) {
      return Status::Busy(path + ": another program is putting its changes into the file; try "
                          "again when it is done");
    }
    // With the readers lock held no checkpoint or replay can start: the file
    // stays as it is now until this pager lets go. A file system without
    // locks (no writer can lock there either) is read as it is.
    bool holds_commits = false;
    if (fs->FindFile(log_path)) {
      std::unique_ptr<RandomAccessFile> log;
      if (fs->Open(log_path, OpenMode::kReadOnly, &log).ok()) {
        PLATFORM_RETURN_IF_ERROR(LogHoldsCommits(log.get(), &holds_commits));
      }
    }
    if (!holds_commits) {
      // A log without commits (empty or emptied) left by a writer that is
      // gone, or brought back by a power cut after its removal, holds
      // nothing: remove it when no writer is at work and the folder allows.
      if (fs->FindFile(log_path) && file->Lock(FileLock::kWriter, LockMode::kShared).ok()) {
        std::unique_ptr<RandomAccessFile> log;
        bool holds = true;
        if (fs->Open(log_path, OpenMode::kReadOnly, &log).ok() &&
            LogHoldsCommits(log.get(), &holds).ok() && !holds) {
          log.reset();
          // Tidying only: a log without commits left in place holds nothing to replay.
          platform::IgnoreResult(fs->Delete(log_path));
        }
        // This handle stays the reader's: a writer lock it cannot let go of
        // would keep every writer out.
        s = file->Unlock(FileLock::kWriter);
        if (!s.ok()) return s.WithContext(path + ": cannot open for reading");
      }
      *out = std::move(file);
      return Status::Ok();
    }
    // A log with commits: a writer at work (the file is as at its last
    // checkpoint, whole), or one that stopped before putting them into the
    // file (which may then be half changed).
    s = file->Lock(FileLock::kWriter, LockMode::kShared);
    if (s.code() == platform::StatusCode::kBusy) {
      *out = std::move(file);
      return Status::Ok();
    }
    // Both locks go with the handle, closed next.
    platform::IgnoreResult(file->Unlock(FileLock::kWriter));
    platform::IgnoreResult(file->Unlock(FileLock::kReaders));
    file.reset();
    // Nobody is writing: replay the log, which needs write access.
    std::unique_ptr<RandomAccessFile> writer;
    s = fs->Open(path, OpenMode::kReadWrite, &writer);
    if (!s.ok()) return NeedsReplay(path, s);
    s = writer->LockExclusive();
    if (s.code() == platform::StatusCode::kBusy) {
      // A writer started meanwhile and replays the log itself; try again.
      if (std::chrono::steady_clock::now() >= deadline) {
        return s.WithContext(path + ": cannot open for reading");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (!s.ok()) return NeedsReplay(path, s);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    s = RecoverLog(fs, path, writer.get(), static_cast<int>(std::max<int64_t>(0, wait.count())));
    platform::IgnoreResult(writer->Unlock());  // goes with the handle at the loop's end
    PLATFORM_RETURN_IF_ERROR(s);
  }
}

Status Pager::Open(platform::FileSystem* fs, const std::string& path, const PagerOptions& options,
                   std::unique_ptr<Pager>* out) {
  std::unique_ptr<Pager> pager(new Pager());
  std::unique_ptr<RandomAccessFile> file;
  if (options.writable) {
    PLATFORM_RETURN_IF_ERROR(fs->Open(path, OpenMode::kReadWrite, &file));
    Status s = file->LockExclusive();
    if (!s.ok()) return s.WithContext("cannot open for writing");
    PLATFORM_RETURN_IF_ERROR(RecoverLog(fs, path, file.get(), options.lock_wait_ms));
    if (options.private_file) {
      // Pages go into a private file between commits: no reader may see it
      // before Close.
      Status r = LockWaiting(file.get(), FileLock::kReaders, LockMode::kExclusive,
                             options.lock_wait_ms);
      if (!r.ok()) {
        platform::IgnoreResult(file->Unlock());  // the open's failure is what counts
        return r.WithContext(path + ": cannot open as a private file while another program "
                                    "reads it");
      }
      pager->readers_locked_ = true;
    }
    // The log itself is made by the first commit: opening alone leaves
    // nothing beside the file.
    pager->writable_ = true;
  } else {
    PLATFORM_RETURN_IF_ERROR(OpenForReading(fs, path, options, &file));
    pager->reading_ = true;
  }
  PLATFORM_RETURN_IF_ERROR(file->Size(&pager->file_size_));
  pager->file_ = std::move(file);
  pager->fs_ = fs;
  pager->path_ = path;
  pager->options_ = options;
  pager->log_salt_ = NewLogSalt(pager.get());
  if (pager->options_.cache_pages == 0) pager->options_.cache_pages = 1;
  *out = std::move(pager);
  return Status::Ok();
}

// A pager dropped without Close has no one to report to; callers that care
// call Close and hear its result.
Pager::~Pager() { platform::IgnoreResult(Close()); }

Status Pager::ReadFileStart(std::span<uint8_t> out, size_t* read) {
  return file_->ReadAt(0, out, read);
}

void Pager::Configure(uint32_t page_size, uint32_t page_key) {
  page_size_ = page_size;
  page_key_ = page_key;
  page_count_ = page_size == 0 ? 0 : static_cast<uint32_t>(file_size_ / page_size);
  lru_.clear();
  index_.clear();
}

Status Pager::ReadPage(PageNumber number, PageRef* out) {
  if (in_transaction_) {
    auto t = transaction_.find(number);
    if (t != transaction_.end()) {
      auto copy = std::make_shared<Page>();
      copy->number = number;
      copy->version = t->second.version;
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
    lru_.splice(lru_.begin(), lru_, hit->second);
    *out = *hit->second;
    return Status::Ok();
  }
  if (!file_) return Status::InvalidArgument(path_ + ": the pager was abandoned");
  if (number >= page_count_) {
    return Status::Corrupt(path_ + ": page " + std::to_string(number) +
                           " lies beyond the end of the file (" + std::to_string(page_count_) +
                           " pages)");
  }
  // A run of misses on consecutive pages is a scan: read the pages after
  // this one too, in the same call, up to one the pager already holds.
  sequential_misses_ = number == last_miss_ + 1 ? sequential_misses_ + 1 : 0;
  last_miss_ = number;
  size_t pages = 1;
  if (sequential_misses_ >= kReadAheadAfter) {
    const size_t most = std::min<size_t>(kReadAheadPages, options_.cache_pages / 2);
    while (pages < most && number + pages < page_count_ && !Holds(number + static_cast<PageNumber>(pages))) {
      ++pages;
    }
  }
  read_buffer_.resize(pages * page_size_);
  size_t got = 0;
  Status s = file_->ReadAt(static_cast<uint64_t>(number) * page_size_, read_buffer_, &got);
  if (!s.ok()) return s.WithContext(path_ + ": page " + std::to_string(number));
  if (got < page_size_) {
    return Status::Corrupt(path_ + ": file ends inside page " + std::to_string(number));
  }
  pages = std::min(pages, got / page_size_);
  // The pages read ahead go into the cache behind the one asked for.
  for (size_t k = pages; k-- > 0;) {
    auto page = std::make_shared<Page>();
    page->number = number + static_cast<PageNumber>(k);
    page->version = ++last_version_;
    page->bytes.assign(read_buffer_.begin() + static_cast<std::ptrdiff_t>(k * page_size_),
                       read_buffer_.begin() + static_cast<std::ptrdiff_t>((k + 1) * page_size_));
    if (page->number != 0 && page_key_ != 0) ApplyPageMask(page_key_, page->number, page->bytes);
    ++page_reads_;
    lru_.push_front(std::move(page));
    index_[lru_.front()->number] = lru_.begin();
  }
  if (pages > 1) last_miss_ = number + static_cast<PageNumber>(pages - 1);
  while (lru_.size() > options_.cache_pages) {
    index_.erase(lru_.back()->number);
    lru_.pop_back();
  }
  *out = lru_.front();
  return Status::Ok();
}

bool Pager::Holds(PageNumber number) const {
  return index_.count(number) != 0 || committed_.count(number) != 0 ||
         (in_transaction_ && transaction_.count(number) != 0);
}

// ---- Writing

Status Pager::CheckWritable(const char* what) const {
  if (!writable_) {
    return Status::InvalidArgument(path_ + ": cannot " + what + ": the file is open read-only");
  }
  if (!broken_.ok()) return broken_;
  if (page_size_ == 0) {
    return Status::InvalidArgument(path_ + ": cannot " + what + " before the header is read");
  }
  return Status::Ok();
}

Status Pager::BeginTransaction() {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("begin a transaction"));
  if (in_transaction_) {
    return Status::InvalidArgument(path_ + ": a transaction is already running");
  }
  // Checkpoints put off while readers held the file: past the hard bound
  // the next transaction waits for them, or does not start.
  if (log_size() > options_.checkpoint_log_bytes * kDeferredCheckpointFactor ||
      committed_.size() > options_.checkpoint_pages * kDeferredCheckpointFactor) {
    PLATFORM_RETURN_IF_ERROR(Checkpoint());
  }
  in_transaction_ = true;
  transaction_start_pages_ = page_count_;
  return Status::Ok();
}

Status Pager::ViewPage(PageNumber number, PageRef* hold, std::span<const uint8_t>* out,
                       uint64_t* version) {
  if (in_transaction_) {
    auto t = transaction_.find(number);
    if (t != transaction_.end()) {
      hold->reset();
      *out = t->second.now;
      if (version != nullptr) *version = t->second.version;
      return Status::Ok();
    }
  }
  PLATFORM_RETURN_IF_ERROR(ReadPage(number, hold));
  *out = (*hold)->bytes;
  if (version != nullptr) *version = (*hold)->version;
  return Status::Ok();
}

Status Pager::GetPageForWrite(PageNumber number, uint8_t** data, uint64_t* version) {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("write a page"));
  if (!in_transaction_) {
    return Status::InvalidArgument(path_ + ": page " + std::to_string(number) +
                                   " written outside a transaction");
  }
  auto t = transaction_.find(number);
  if (t == transaction_.end()) {
    PageRef current;
    PLATFORM_RETURN_IF_ERROR(ReadPage(number, &current));
    // A private file logs nothing, so it needs no image of the page before.
    TransactionPage page{private_file() ? std::vector<uint8_t>() : TakeBuffer(), TakeBuffer()};
    if (!page.before.empty()) std::memcpy(page.before.data(), current->bytes.data(), page_size_);
    std::memcpy(page.now.data(), current->bytes.data(), page_size_);
    t = transaction_.emplace(number, std::move(page)).first;
  }
  t->second.version = ++last_version_;
  ++pages_taken_;
  if (version != nullptr) *version = t->second.version;
  *data = t->second.now.data();
  return Status::Ok();
}

Status Pager::AppendPage(PageNumber* number, uint8_t** data) {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("append a page"));
  if (!in_transaction_) {
    return Status::InvalidArgument(path_ + ": page appended outside a transaction");
  }
  if (page_count_ == UINT32_MAX) {
    return Status::NoSpace(path_ + ": the file has the most pages a database can have");
  }
  PageNumber n = page_count_++;
  TransactionPage page{private_file() ? std::vector<uint8_t>() : TakeBuffer(), TakeBuffer(),
                       ++last_version_};
  std::fill(page.before.begin(), page.before.end(), uint8_t{0});
  std::fill(page.now.begin(), page.now.end(), uint8_t{0});
  auto t = transaction_.emplace(n, std::move(page)).first;
  ++pages_taken_;
  *number = n;
  *data = t->second.now.data();
  return Status::Ok();
}

std::span<const uint8_t> Pager::StoredForm(PageNumber number, const std::vector<uint8_t>& plain) {
  if (page_key_ == 0 || number == 0) return plain;
  encoded_ = plain;
  ApplyPageMask(page_key_, number, encoded_);
  return encoded_;
}

Status Pager::OpenLog() {
  std::unique_ptr<RandomAccessFile> file;
  std::string log_path = LogPathFor(path_);
  PLATFORM_RETURN_IF_ERROR(fs_->Open(log_path, OpenMode::kCreateOrTruncate, &file));
  // The log's name must survive a power cut before the file is ever written
  // on its strength.
  if (options_.sync != SyncMode::kNever) {
    std::string folder = platform::FolderOf(path_);
    Status s = fs_->SyncFolder(folder.empty() ? std::string(".") : folder);
    if (!s.ok()) {
      file.reset();
      // The folder's failure is what the caller hears; an empty log left
      // behind holds nothing to replay.
      platform::IgnoreResult(fs_->Delete(log_path));
      return s.WithContext(path_ + ": cannot make the log's folder entry durable");
    }
  }
  log_ = std::make_unique<LogWriter>(std::move(file), page_size_, log_salt_);
  return Status::Ok();
}

void Pager::FindChanges() {
  changes_.clear();
  for (auto& [number, page] : transaction_) {
    page.first_change = changes_.size();
    DiffRanges(page.before.data(), page.now.data(), page_size_, &changes_);
    page.end_change = changes_.size();
  }
}

Status Pager::WriteCommitRecord() {
  if (!log_) PLATFORM_RETURN_IF_ERROR(OpenLog());
  log_->BeginRecord(page_count_);
  for (auto& [number, page] : transaction_) {
    if (!page.changed()) continue;
    std::span<const uint8_t> stored = StoredForm(number, page.now);
    for (size_t r = page.first_change; r < page.end_change; ++r) {
      auto [begin, end] = changes_[r];
      log_->AddRange(number, static_cast<uint16_t>(begin), stored.subspan(begin, end - begin));
    }
  }
  return log_->FinishRecord();
}

Status Pager::Commit() {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("commit"));
  if (!in_transaction_) return Status::InvalidArgument(path_ + ": commit without a transaction");
  const bool logged = !private_file();
  if (logged) FindChanges();
  bool changed = logged && (page_count_ != transaction_start_pages_ || !changes_.empty());
  if (changed) {
    Status s = WriteCommitRecord();
    if (s.ok() && options_.sync == SyncMode::kEveryCommit) s = log_->Sync();
    if (!s.ok()) {
      Rollback();
      broken_ = s.WithContext(path_ + ": the commit failed (the file holds the commits before "
                                      "it, and perhaps this one when it is next opened)");
      return broken_;
    }
  }
  for (auto& [number, page] : transaction_) {
    // A private file's pages were not compared: every page taken for
    // writing counts as changed.
    if (logged && number < transaction_start_pages_ && !page.changed()) continue;
    DropCached(number);
    std::shared_ptr<Page>& committed = committed_[number];
    // The page's last commit, seen by nobody else, takes the new bytes in
    // place; its old ones go back to the spare buffers.
    if (!committed || committed.use_count() != 1) committed = std::make_shared<Page>();
    committed->number = number;
    committed->version = page.version;
    committed->bytes.swap(page.now);
  }
  ReturnTransactionBuffers();
  in_transaction_ = false;
  if (!logged) {
    if (committed_.size() <= options_.checkpoint_pages) return Status::Ok();
    Status s = WritePrivatePages(/*sync=*/false);
    if (!s.ok()) {
      broken_ = s.WithContext(path_ + ": writing committed pages failed; the file is to be "
                                      "thrown away");
    }
    return broken_;
  }
  if (log_size() > options_.checkpoint_log_bytes ||
      committed_.size() > options_.checkpoint_pages) {
    // Readers hold the file: put the checkpoint off (the commit is in the
    // log and in memory) rather than change pages under them.
    Status s = RunCheckpoint(/*wait_ms=*/0);
    if (s.code() == platform::StatusCode::kBusy) {
      ++deferred_checkpoints_;
    } else if (!s.ok()) {
      return s.WithContext("the commit is in the log");
    }
  }
  return Status::Ok();
}

void Pager::Rollback() {
  if (in_transaction_) page_count_ = transaction_start_pages_;
  ReturnTransactionBuffers();
  in_transaction_ = false;
}

std::vector<uint8_t> Pager::TakeBuffer() {
  if (spare_.empty()) return std::vector<uint8_t>(page_size_);
  std::vector<uint8_t> buffer = std::move(spare_.back());
  spare_.pop_back();
  buffer.resize(page_size_);
  return buffer;
}

void Pager::ReturnTransactionBuffers() {
  for (auto& [number, page] : transaction_) {
    for (std::vector<uint8_t>* buffer : {&page.before, &page.now}) {
      if (buffer->size() == page_size_ && spare_.size() < kSpareBuffers) {
        spare_.push_back(std::move(*buffer));
      }
    }
  }
  transaction_.clear();
}

void Pager::DropCached(PageNumber number) {
  auto hit = index_.find(number);
  if (hit == index_.end()) return;
  lru_.erase(hit->second);
  index_.erase(hit);
}

Status Pager::WriteCheckpoint(bool* pages_changed) {
  *pages_changed = false;
  bool sync = options_.sync != SyncMode::kNever;
  // The log first: once it is durable, a cut during the page writes below
  // is repaired by replaying it.
  if (sync) PLATFORM_RETURN_IF_ERROR(log_->Sync());
  std::vector<PageNumber> pages;
  pages.reserve(committed_.size());
  for (const auto& entry : committed_) pages.push_back(entry.first);
  std::sort(pages.begin(), pages.end());
  // Pages past the file's end go first: they grow the file, so a full disk
  // fails before any page already there has changed, and until then a
  // program that ignores the log still finds the file whole.
  uint32_t pages_in_file = static_cast<uint32_t>(file_size_ / page_size_);
  auto first_new = std::lower_bound(pages.begin(), pages.end(), pages_in_file);
  std::rotate(pages.begin(), first_new, pages.end());
  size_t new_count = static_cast<size_t>(pages.end() - first_new);
  PLATFORM_RETURN_IF_ERROR(WriteCommittedPages(pages, new_count, pages_changed));
  *pages_changed = true;
  if (sync) PLATFORM_RETURN_IF_ERROR(file_->Sync());
  // The file now holds every commit. Empty the log durably (a new header
  // over the old) before it is reused, so no older record can ever be
  // replayed over newer pages.
  PLATFORM_RETURN_IF_ERROR(log_->Reset());
  if (sync) PLATFORM_RETURN_IF_ERROR(log_->Sync());
  CacheWrittenPages(pages);
  return Status::Ok();
}

Status Pager::WriteCommittedPages(const std::vector<PageNumber>& pages, size_t new_count,
                                  bool* pages_changed) {
  // Runs of consecutive pages (long values, a growing table) go out in one
  // write each, from where they lie; pages of an encoded file are encoded
  // into one buffer first.
  std::vector<std::span<const uint8_t>> run;
  std::vector<uint8_t> encoded_run;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    run.clear();
    encoded_run.clear();
    size_t part_end = i < new_count ? new_count : pages.size();
    while (j < part_end && j - i < kCheckpointRunPages && pages[j] - pages[i] == j - i) {
      const std::vector<uint8_t>& plain = committed_[pages[j]]->bytes;
      if (page_key_ == 0) {
        run.emplace_back(plain);
      } else {
        std::span<const uint8_t> stored = StoredForm(pages[j], plain);
        encoded_run.insert(encoded_run.end(), stored.begin(), stored.end());
      }
      ++j;
    }
    if (page_key_ != 0) run.emplace_back(encoded_run);
    if (i >= new_count) *pages_changed = true;
    Status s = file_->WriteAtGathered(static_cast<uint64_t>(pages[i]) * page_size_, run);
    if (!s.ok()) {
      std::string which = j - i == 1 ? "page " + std::to_string(pages[i])
                                     : "pages " + std::to_string(pages[i]) + "-" + std::to_string(pages[j - 1]);
      // The file as it was, where the disk allows; the write's failure is
      // what the caller hears.
      if (!*pages_changed) platform::IgnoreResult(file_->Truncate(file_size_));
      return s.WithContext(path_ + ": " + which);
    }
    i = j;
  }
  return Status::Ok();
}

void Pager::CacheWrittenPages(const std::vector<PageNumber>& pages) {
  file_size_ = std::max(file_size_, static_cast<uint64_t>(page_count_) * page_size_);
  for (PageNumber n : pages) {
    lru_.push_front(committed_[n]);
    index_[n] = lru_.begin();
  }
  while (lru_.size() > options_.cache_pages) {
    index_.erase(lru_.back()->number);
    lru_.pop_back();
  }
  committed_.clear();
}

Status Pager::WritePrivatePages(bool sync) {
  std::vector<PageNumber> pages;
  pages.reserve(committed_.size());
  for (const auto& entry : committed_) pages.push_back(entry.first);
  std::sort(pages.begin(), pages.end());
  // In page order: nobody reads the file before Close, so no page need go
  // before another.
  bool pages_changed = false;
  PLATFORM_RETURN_IF_ERROR(WriteCommittedPages(pages, 0, &pages_changed));
  if (sync && options_.sync != SyncMode::kNever) PLATFORM_RETURN_IF_ERROR(file_->Sync());
  CacheWrittenPages(pages);
  return Status::Ok();
}

Status Pager::RunCheckpoint(int wait_ms) {
  PLATFORM_RETURN_IF_ERROR(CheckWritable("checkpoint"));
  if (in_transaction_) {
    return Status::InvalidArgument(path_ + ": cannot checkpoint inside a transaction");
  }
  if (private_file()) {
    // Pages written since the last sync are not yet durable even when none
    // is held: a private file is synced whenever it is checkpointed.
    Status w = WritePrivatePages(/*sync=*/true);
    if (!w.ok()) {
      broken_ = w.WithContext(path_ + ": writing committed pages failed; the file is to be "
                                      "thrown away");
      return broken_;
    }
    ++checkpoints_;
    return Status::Ok();
  }
  if (committed_.empty() && log_size() == 0) return Status::Ok();
  Status s = LockWaiting(file_.get(), FileLock::kReaders, LockMode::kExclusive, wait_ms);
  if (s.code() == platform::StatusCode::kBusy) {
    return Status::Busy(path_ + ": cannot put the committed changes into the file while another "
                        "program reads it (they are kept in the log)");
  }
  if (!s.ok()) {
    broken_ = s.WithContext(path_ + ": checkpoint failed; the log keeps every commit");
    return broken_;
  }
  bool pages_changed = false;
  s = WriteCheckpoint(&pages_changed);
  if (!s.ok()) {
    broken_ = s.WithContext("checkpoint failed; the log keeps every commit for the next open");
    // A file left half changed stays locked against readers until the pager
    // closes; the next open replays the log into it.
    if (pages_changed) {
      readers_locked_ = true;
    } else {
      // broken_ says what failed; a readers lock that stays is let go at
      // Close.
      if (!file_->Unlock(FileLock::kReaders).ok()) readers_locked_ = true;
    }
    return broken_;
  }
  PLATFORM_RETURN_IF_ERROR(file_->Unlock(FileLock::kReaders));
  ++checkpoints_;
  return Status::Ok();
}

Status Pager::Checkpoint() { return RunCheckpoint(options_.lock_wait_ms); }

Status Pager::Close() {
  if (reading_) {
    reading_ = false;
    return file_ ? file_->Unlock(FileLock::kReaders) : Status::Ok();
  }
  if (!writable_) return Status::Ok();
  Rollback();
  Status s = broken_;
  if (s.ok()) s = Checkpoint();
  log_.reset();
  // A log that could not be checkpointed stays for the next open. An
  // emptied one (its new header synced) is removed; should its removal be
  // lost, it holds nothing to replay.
  if (s.ok() && fs_->FindFile(LogPathFor(path_))) s = fs_->Delete(LogPathFor(path_));
  Status r;
  if (readers_locked_) r = file_->Unlock(FileLock::kReaders);
  readers_locked_ = false;
  Status u = file_->Unlock();
  if (s.ok()) s = r;
  if (s.ok()) s = u;
  writable_ = false;
  return s;
}

void Pager::Abandon() {
  transaction_.clear();
  in_transaction_ = false;
  committed_.clear();
  lru_.clear();
  index_.clear();
  log_.reset();
  file_.reset();
  writable_ = false;
  reading_ = false;
}

uint64_t Pager::log_size() const { return log_ ? log_->size() : 0; }

}  // namespace jet
