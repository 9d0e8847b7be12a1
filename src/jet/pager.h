// Pager: the only door between the engine and the database file.
//
// It reads whole pages through platform::FileSystem, removes the page
// encoding of encoded databases, and keeps a bounded cache of recently used
// pages. Nothing here knows what a page holds; catalog, table, row, long-value
// and index code ask the pager for pages by number. The write side adds page
// writes and the rollback journal here, behind the same page numbers.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/byte_order.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

using PageNumber = uint32_t;

// One page as read from the file, decoded. Immutable once handed out.
struct Page {
  PageNumber number = 0;
  std::vector<uint8_t> bytes;  // exactly the pager's page size

  Bytes view() const { return Bytes(bytes.data(), bytes.size()); }
  uint8_t type() const { return bytes.empty() ? 0 : bytes[0]; }
};

// A shared, read-only page. Holding one keeps the page alive even after the
// cache has dropped it, so a cursor can keep its current page.
using PageRef = std::shared_ptr<const Page>;

struct PagerOptions {
  // Most pages the cache keeps; memory stays near cache_pages * page size
  // plus the pages callers hold.
  size_t cache_pages = 256;
};

class Pager {
 public:
  // Opens path read-only through fs.
  // REQUIRES: fs is non-null and outlives the pager.
  static platform::Status Open(platform::FileSystem* fs, const std::string& path,
                               const PagerOptions& options, std::unique_ptr<Pager>* out);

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

  uint32_t page_size() const { return page_size_; }
  // Whole pages in the file.
  uint32_t page_count() const { return page_count_; }
  uint64_t file_size() const { return file_size_; }
  const std::string& path() const { return path_; }

  // Cache statistics, for tests and benchmarks.
  size_t cached_pages() const { return lru_.size(); }
  uint64_t page_reads() const { return page_reads_; }

 private:
  Pager() = default;

  std::unique_ptr<platform::RandomAccessFile> file_;
  std::string path_;
  uint64_t file_size_ = 0;
  uint32_t page_size_ = 0;
  uint32_t page_count_ = 0;
  uint32_t page_key_ = 0;
  PagerOptions options_;
  std::list<PageRef> lru_;  // front: most recently used
  std::unordered_map<PageNumber, std::list<PageRef>::iterator> index_;
  uint64_t page_reads_ = 0;
};

}  // namespace jet
