// Pager: the only door between the engine and the database file.
//
// It reads whole pages through platform::FileSystem, removes the page
// encoding of encoded databases, and keeps a bounded cache of recently used
// pages. Nothing here knows what a page holds; catalog, table, row, long-value
// and index code ask the pager for pages by number. The write side adds page
// writes and the write-ahead log (wal.h), behind the same page numbers.
//
// States. A pager is in one of these; the legal calls of each are listed
// (reads: ReadFileStart, Configure, ReadPage, ViewPage and the counters;
// a write call made in a state that does not list it fails as noted).
//
//   READER        opened read-only; holds the readers lock (shared), so no
//                 checkpoint changes the file under it.
//                 Legal: reads, Close. Writes: InvalidArgument.
//   WRITER        opened for writing, no transaction; holds the writer lock.
//                 Legal: reads, BeginTransaction, Checkpoint, Close, Abandon.
//   TRANSACTION   a write transaction runs; its pages are held in memory.
//                 Legal: reads, GetPageForWrite, AppendPage, Commit,
//                 Rollback, Close (rolls back), Abandon. BeginTransaction,
//                 Checkpoint: InvalidArgument.
//   BROKEN        a write, sync or lock failed in Commit or a checkpoint.
//                 A logged file on disk plus its log is consistent (the next
//                 open replays the log); a private file is to be thrown
//                 away. Legal: reads, Close (gives the error; no
//                 checkpoint), Abandon. Every write call: the error.
//   CLOSED        after Close: locks given up; reads still work, unprotected.
//                 After Abandon: unusable.
//
//   Open(read-only) -> READER            Open(writable) -> WRITER (after any
//   READER   --Close-------------------> CLOSED          pending log is replayed)
//   WRITER   --BeginTransaction--------> TRANSACTION  (past the bound of put-off
//                                         checkpoints it checkpoints first, as below)
//   WRITER   --Checkpoint: Ok or Busy--> WRITER
//   WRITER   --Checkpoint: I/O error---> BROKEN
//   TRANSACTION --Rollback-------------> WRITER
//   TRANSACTION --Commit: Ok-----------> WRITER  (may checkpoint; Busy defers it)
//   TRANSACTION --Commit: I/O error----> BROKEN  (writing its record failed: rolled
//                                         back; a checkpoint after it failed: the
//                                         commit is in the log)
//   WRITER, TRANSACTION, BROKEN --Close--> CLOSED  (Abandon: CLOSED, unusable)
//
// A private file (PagerSettings::private_file) has the same states without
// a log: the readers lock is held exclusively from Open to Close, a Commit
// may write committed pages into the file, and BROKEN means thrown away.
//
// The state is kept in these fields (no field of its own):
//   READER       reading_
//   WRITER       writable_ && !in_transaction_ && broken_.ok()
//   TRANSACTION  writable_ && in_transaction_ (broken_ is then Ok: a failing
//                Commit rolls back before it sets broken_)
//   BROKEN       writable_ && !broken_.ok()
//   CLOSED       !reading_ && !writable_ (file_ null after Abandon)
// readers_locked_ says the pager holds the readers lock exclusively: a
// private file from Open on, or a checkpoint that failed after changing
// pages (readers stay out until Close).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/file/byte_order.h"
#include "jet/file/wal.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

using PageNumber = uint32_t;

// One page as read from the file, decoded. Immutable once handed out.
struct Page {
  PageNumber number = 0;
  // Which bytes these are: every page read from the file and every
  // GetPageForWrite or AppendPage call gets a version of its own, so two
  // views of a page with the same version hold the same bytes.
  uint64_t version = 0;
  std::vector<uint8_t> bytes;  // exactly the pager's page size

  Bytes view() const { return Bytes(bytes.data(), bytes.size()); }
  uint8_t type() const { return bytes.empty() ? 0 : bytes[0]; }
};

// A shared, read-only page. Holding one keeps the page alive even after the
// cache has dropped it, so a cursor can keep its current page.
using PageRef = std::shared_ptr<const Page>;

// When the pager asks the disk to make writes durable.
enum class SyncMode {
  // Only at checkpoints (log, then database, then the emptied log). A power
  // cut loses at most the commits since the last checkpoint, never more, and
  // never leaves a torn file. The default.
  kCheckpoint,
  // Also after every commit's log record: a commit that returned survives a
  // power cut. Costs one sync per commit.
  kEveryCommit,
  // Never: for scratch files and benchmarks only. A killed process is still
  // safe (the operating system keeps the writes); a power cut is not.
  kNever,
};

// How a pager works, whichever way it is opened: its cache, its syncs and
// checkpoints, and how long it waits. A Database takes these
// (OpenOptions::pager) and opens its pager the way OpenOptions::writable
// says.
struct PagerSettings {
  // Most pages the cache keeps; memory stays near cache_pages * page size
  // plus the pages callers hold.
  size_t cache_pages = 256;

  SyncMode sync = SyncMode::kCheckpoint;
  // A private file (opened for writing): one its writer throws away unless Close
  // returns Ok, such as a working copy that is renamed into place only when
  // it is finished, or a compaction's new file. No log is kept: a
  // transaction still commits or rolls back whole (its pages are held in
  // memory until Commit), committed pages go into the file without a sync
  // when more than checkpoint_pages of them are held, and Close writes the
  // rest and syncs the file once (not at all with SyncMode::kNever).
  //
  // A process killed, a power cut or a failed write while the file is open
  // leaves a file that is neither the old state nor the new one: it must be
  // thrown away, never opened as a database. Only a writer that made the
  // file itself, discards it on any failure, and lets nobody else open it
  // before Close may use this mode. The writer holds the readers lock from
  // open to Close, so readers that honour it wait and get Busy.
  bool private_file = false;
  // A commit that leaves the log longer than this many bytes, or more than
  // checkpoint_pages pages changed since the last checkpoint, checkpoints.
  // Committed pages not yet checkpointed are held in memory, so
  // checkpoint_pages bounds that memory (times the page size); so it does
  // for a private file's committed pages not yet written.
  uint64_t checkpoint_log_bytes = 16u << 20;
  size_t checkpoint_pages = 2048;
  // While readers hold the file a commit's checkpoint is put off (up to four
  // times the thresholds above). How long a checkpoint that must happen
  // (Checkpoint, Close, a transaction past that bound), a log replay, or a
  // reader's open during a checkpoint waits for the other side before it
  // gives up with Busy.
  int lock_wait_ms = 10000;
};

// What Pager::Open takes: the settings and the way the file is opened.
struct PagerOptions : PagerSettings {
  // Open for writing: takes the writer lock (Busy when another writer holds
  // it). The log beside the file is created by the first commit.
  bool writable = false;
};

// What a write that failed left behind in the running transaction
// (Pager::FailureScopeSince).
enum class FailureScope {
  kNothingChanged,  // no page was taken for writing: the transaction is as it was
  kPagesChanged,    // pages were taken for writing: only a rollback undoes them
};

// The log file that belongs to a database file.
std::string LogPathFor(const std::string& database_path);

class Pager {
 public:
  // Opens path through fs: read-only, or for writing when options.writable.
  //
  // For writing: takes the writer lock until the pager is closed or
  // destroyed, and replays a pending log into the file first.
  //
  // Read-only: takes the readers lock (shared) until the pager is closed or
  // destroyed, so no writer's checkpoint changes the file meanwhile: the
  // pager reads the file as it was at the writer's last checkpoint. A log
  // left by a writer that stopped is replayed first; that needs write
  // access: without it the open fails saying the file needs its log
  // replayed (it never reads a file that may be half changed). Busy when a
  // checkpoint or replay holds the file past options.lock_wait_ms. A
  // read-only open never creates anything beside the file.
  // REQUIRES: fs is non-null and outlives the pager.
  static platform::Status Open(platform::FileSystem* fs, const std::string& path,
                               const PagerOptions& options, std::unique_ptr<Pager>* out);

  // Destroying an open writable pager closes it (see Close), ignoring errors.
  ~Pager();

  // Reads up to out.size() bytes from the start of the file (before the
  // page size is known); *read receives how many arrived.
  platform::Status ReadFileStart(std::span<uint8_t> out, size_t* read);

  // Sets the page size and the page encoding key (0: pages are stored
  // plain). Called once, after the header has been checked; drops the cache.
  void Configure(uint32_t page_size, uint32_t page_key);

  // The page with that number. Corrupt when it lies beyond the end of the
  // file (or the file ends inside it); IoError when the read fails.
  // REQUIRES: Configure was called.
  platform::Status ReadPage(PageNumber number, PageRef* out);

  // The page's bytes as ReadPage gives them, without copying a page the
  // transaction changed: *out then points into the transaction's buffer
  // (valid until Commit or Rollback); any other page is held by *hold.
  // *version (when given) receives the bytes' version (Page::version).
  // Errors as ReadPage.
  platform::Status ViewPage(PageNumber number, PageRef* hold, std::span<const uint8_t>* out,
                            uint64_t* version = nullptr);

  // ---- Writing. Every call below REQUIRES a writable pager that has been
  // configured; a read-only pager answers InvalidArgument. After an I/O
  // error in Commit or Checkpoint the pager refuses further writes with that
  // error (the file on disk is consistent; reopen it to go on).

  // Starts the write transaction. InvalidArgument when one is running.
  platform::Status BeginTransaction();
  bool in_transaction() const { return in_transaction_; }

  // The page in the transaction, decoded and writable: *data points at
  // page_size() bytes that stay valid and private to the transaction until
  // Commit or Rollback. Later ReadPage calls return what it holds then (as a
  // copy). Calling it again for the same page returns the same buffer.
  // Every call gives the page a new version (Page::version), so a change is
  // made through the call made for it, not through a pointer kept from an
  // earlier one. Corrupt when the page lies beyond the end of the file.
  // *version (when given) receives the new version.
  platform::Status GetPageForWrite(PageNumber number, uint8_t** data, uint64_t* version = nullptr);

  // A new zeroed page at the end of the file, in the transaction; its
  // number in *number and its bytes as for GetPageForWrite. Rollback takes
  // it back.
  platform::Status AppendPage(PageNumber* number, uint8_t** data);

  // Makes the transaction's pages the committed state, all or none: once it
  // returns Ok, any later open of the file sees them, even after the process
  // is killed (after a power cut: see SyncMode). May checkpoint afterwards
  // (PagerSettings thresholds). On error the transaction is rolled back, and
  // if the error came after the commit reached the log, the message says so:
  // the next open of the file then holds it.
  platform::Status Commit();

  // Forgets the transaction's pages (and appended pages). No-op without one.
  void Rollback();

  // A mark of the pages taken for writing so far. FailureScopeSince(mark)
  // is kPagesChanged once any GetPageForWrite or AppendPage call has given
  // a page after the mark was taken, else kNothingChanged: what a write
  // that failed after the mark left in the transaction. Every page change
  // goes through those two calls, so the answer does not depend on what
  // failed or how.
  uint64_t change_mark() const { return pages_taken_; }
  FailureScope FailureScopeSince(uint64_t mark) const {
    return pages_taken_ == mark ? FailureScope::kNothingChanged : FailureScope::kPagesChanged;
  }

  // Copies every committed page into the database file, syncs it and
  // empties the log: afterwards the file alone holds every commit, for any
  // reader. Waits up to lock_wait_ms for readers to let go of the file, then
  // gives up with Busy (the commits stay in the log; the pager stays
  // usable). InvalidArgument inside a transaction.
  platform::Status Checkpoint();

  // Checkpoints, deletes the log and releases the writer lock. The pager can
  // still read afterwards but no longer write. On a read-only pager,
  // releases the readers lock (reads afterwards are no longer protected).
  // When the checkpoint fails (Busy included) the log stays beside the file
  // and the next open replays it.
  platform::Status Close();

  // For crash tests: drops the files as a killed process would, with no
  // checkpoint, the log left in place and the lock released. The pager is
  // unusable afterwards.
  void Abandon();

  bool writable() const { return writable_; }
  // Bytes in the log now, and checkpoints run since opening.
  uint64_t log_size() const;
  uint64_t checkpoints() const { return checkpoints_; }
  // Checkpoints a commit put off because readers held the file.
  uint64_t deferred_checkpoints() const { return deferred_checkpoints_; }

  uint32_t page_size() const { return page_size_; }
  // Whole pages in the file (with committed and transaction pages appended).
  uint32_t page_count() const { return page_count_; }
  uint64_t file_size() const { return file_size_; }
  const std::string& path() const { return path_; }

  // Cache statistics, for tests and benchmarks.
  size_t cached_pages() const { return lru_.size(); }
  uint64_t page_reads() const { return page_reads_; }

 private:
  // A page in the running transaction: what it held when the transaction
  // took it, and what it holds now.
  struct TransactionPage {
    std::vector<uint8_t> before;
    std::vector<uint8_t> now;
    uint64_t version = 0;  // of `now`
    // Its ranges in changes_, once FindChanges has run.
    size_t first_change = 0;
    size_t end_change = 0;
    bool changed() const { return end_change != first_change; }
  };

  Pager() = default;
  static platform::Status OpenForReading(platform::FileSystem* fs, const std::string& path,
                                         const PagerOptions& options,
                                         std::unique_ptr<platform::RandomAccessFile>* out);
  platform::Status CheckWritable(const char* what) const;
  // Creates the log beside the file and makes its name durable.
  platform::Status OpenLog();
  // Lists in changes_ the byte ranges each transaction page changed.
  void FindChanges();
  platform::Status WriteCommitRecord();
  // Checkpoints when the readers lock can be had within wait_ms; Busy
  // (and nothing changed) when not.
  platform::Status RunCheckpoint(int wait_ms);
  // *pages_changed: whether any page already in the file was written.
  platform::Status WriteCheckpoint(bool* pages_changed);
  // Writes the committed pages `pages` (sorted; the first new_count of them
  // lie past the file's old end) into the file, consecutive pages in one
  // write each. *pages_changed as for WriteCheckpoint.
  platform::Status WriteCommittedPages(const std::vector<PageNumber>& pages, size_t new_count,
                                       bool* pages_changed);
  // The committed pages, now in the file, handed to the cache.
  void CacheWrittenPages(const std::vector<PageNumber>& pages);
  // A private file's committed pages into the file, then one sync of it
  // when `sync` (and the options allow).
  platform::Status WritePrivatePages(bool sync);
  bool private_file() const { return options_.private_file && writable_; }
  // The page's bytes as stored in the file (encoded when the file is).
  std::span<const uint8_t> StoredForm(PageNumber number, const std::vector<uint8_t>& plain);
  void DropCached(PageNumber number);
  // Whether the page is in the cache, the committed pages or the
  // transaction (a read from the file would not be its latest bytes).
  bool Holds(PageNumber number) const;
  // A page-sized buffer (contents unspecified), from the spare ones when
  // there is one.
  std::vector<uint8_t> TakeBuffer();
  // Ends the transaction's pages, keeping their buffers as spares.
  void ReturnTransactionBuffers();

  std::unique_ptr<platform::RandomAccessFile> file_;
  platform::FileSystem* fs_ = nullptr;
  bool writable_ = false;
  bool reading_ = false;         // read-only, holding the readers lock
  bool readers_locked_ = false;  // a failed checkpoint keeps readers out
  bool in_transaction_ = false;
  platform::Status broken_;  // the I/O error that stopped writing
  uint32_t transaction_start_pages_ = 0;
  std::map<PageNumber, TransactionPage> transaction_;
  std::vector<std::pair<size_t, size_t>> changes_;  // [begin, end) of each page's changes
  // Committed pages not yet checkpointed, decoded. Handed out as PageRef;
  // a page nobody else holds is changed in place by the next commit.
  std::unordered_map<PageNumber, std::shared_ptr<Page>> committed_;
  std::vector<std::vector<uint8_t>> spare_;  // page buffers for transactions
  std::unique_ptr<LogWriter> log_;  // from the first commit on
  uint32_t log_salt_ = 0;
  uint64_t checkpoints_ = 0;
  uint64_t deferred_checkpoints_ = 0;
  std::vector<uint8_t> encoded_;  // scratch for StoredForm
  std::string path_;
  uint64_t file_size_ = 0;
  uint32_t page_size_ = 0;
  uint32_t page_count_ = 0;
  uint32_t page_key_ = 0;
  PagerOptions options_;
  std::list<PageRef> lru_;  // front: most recently used
  std::unordered_map<PageNumber, std::list<PageRef>::iterator> index_;
  uint64_t page_reads_ = 0;
  // Read-ahead: the last page read from the file, the run of consecutive
  // pages read before it, and the buffer one read goes into.
  PageNumber last_miss_ = UINT32_MAX - 1;
  int sequential_misses_ = 0;
  std::vector<uint8_t> read_buffer_;
  uint64_t last_version_ = 0;  // the version handed out last
  uint64_t pages_taken_ = 0;   // GetPageForWrite and AppendPage calls that gave a page
};

}  // namespace jet
