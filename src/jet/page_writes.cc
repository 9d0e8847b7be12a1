/*
 * Collects a transaction's page changes in a map laid over the pager. The first write to a page
 * copies the committed one into the map, and an append adds a zeroed page there; reads look in the
 * map before the pager. Commit writes the map to the file and syncs it, while Rollback drops it
 * and takes the page count back from the pager.
 */
#include "jet/page_writes.h"

namespace jet {

using platform::Status;

PageWrites::PageWrites(Pager* pager, platform::RandomAccessFile* file)
    : pager_(pager), file_(file), page_count_(pager->page_count()) {}

Status PageWrites::ReadPage(PageNumber number, PageRef* out) {
  auto it = pages_.find(number);
  if (it != pages_.end()) {
    *out = it->second;
    return Status::Ok();
  }
  return pager_->ReadPage(number, out);
}

Status PageWrites::GetPageForWrite(PageNumber number, uint8_t** data) {
  auto it = pages_.find(number);
  if (it == pages_.end()) {
    PageRef committed;
    PLATFORM_RETURN_IF_ERROR(pager_->ReadPage(number, &committed));
    it = pages_.emplace(number, std::make_shared<Page>(*committed)).first;
  }
  *data = it->second->bytes.data();
  return Status::Ok();
}

Status PageWrites::AppendPage(PageNumber* number, uint8_t** data) {
  auto page = std::make_shared<Page>();
  page->number = page_count_;
  page->bytes.assign(pager_->page_size(), 0);
  *number = page_count_++;
  *data = page->bytes.data();
  pages_[*number] = std::move(page);
  return Status::Ok();
}

Status PageWrites::Commit() {
  // The map is ordered by page number, so appended pages extend the file in sequence.
  for (const auto& [number, page] : pages_) {
    Status s = file_->WriteAt(static_cast<uint64_t>(number) * pager_->page_size(), page->bytes);
    if (!s.ok()) return s.WithContext(path() + ": writing page " + std::to_string(number));
  }
  Status s = file_->Sync();
  if (!s.ok()) return s.WithContext(path() + ": sync");
  pages_.clear();
  return Status::Ok();
}

void PageWrites::Rollback() {
  pages_.clear();
  page_count_ = pager_->page_count();
}

}  // namespace jet
