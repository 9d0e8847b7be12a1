// PageWrites: the pages one write transaction changes, held in memory over
// the pager until the transaction commits.
//
// Reads through PageWrites see the transaction's own changes; reads through
// the Pager see only committed pages. Commit writes every changed page to the
// file and syncs it; Rollback forgets them, so a failed operation leaves the
// file exactly as it was. This is the page contract the row, long-value and
// allocation code is written against; the pager's journalled transaction
// takes its place behind the same methods.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "jet/pager.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

class PageWrites {
 public:
  // Writes go to `file` (opened read-write and locked by the caller).
  // REQUIRES: pager and file outlive this object; pages are stored plain
  // (no page encoding).
  PageWrites(Pager* pager, platform::RandomAccessFile* file);

  // The page as this transaction sees it.
  platform::Status ReadPage(PageNumber number, PageRef* out);
  // The page's bytes, writable until Commit or Rollback. Later reads through
  // this object see the changes.
  platform::Status GetPageForWrite(PageNumber number, uint8_t** data);
  // A new zeroed page after the file's last page.
  platform::Status AppendPage(PageNumber* number, uint8_t** data);

  uint32_t page_size() const { return pager_->page_size(); }
  // Pages in the file including those appended by this transaction.
  uint32_t page_count() const { return page_count_; }
  const std::string& path() const { return pager_->path(); }
  // The committed pages underneath.
  Pager* pager() const { return pager_; }
  // Reads committed pages through `pager` from now on (after the file was
  // reopened). REQUIRES: no changes are pending.
  void SetPager(Pager* pager) {
    pager_ = pager;
    page_count_ = pager->page_count();
  }
  bool empty() const { return pages_.empty(); }

  // Writes every changed page and syncs the file. On failure the changes
  // are kept so the caller can Rollback.
  platform::Status Commit();
  void Rollback();

 private:
  Pager* pager_;
  platform::RandomAccessFile* file_;
  uint32_t page_count_;
  std::map<PageNumber, std::shared_ptr<Page>> pages_;
};

}  // namespace jet
