#include "jet/pager.h"

#include <array>

#include "jet/rc4.h"

namespace jet {

using platform::Status;

Status Pager::Open(platform::FileSystem* fs, const std::string& path, const PagerOptions& options,
                   std::unique_ptr<Pager>* out) {
  std::unique_ptr<platform::RandomAccessFile> file;
  PLATFORM_RETURN_IF_ERROR(fs->Open(path, platform::OpenMode::kReadOnly, &file));
  std::unique_ptr<Pager> pager(new Pager());
  PLATFORM_RETURN_IF_ERROR(file->Size(&pager->file_size_));
  pager->file_ = std::move(file);
  pager->path_ = path;
  pager->options_ = options;
  if (pager->options_.cache_pages == 0) pager->options_.cache_pages = 1;
  *out = std::move(pager);
  return Status::Ok();
}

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
  auto hit = index_.find(number);
  if (hit != index_.end()) {
    lru_.splice(lru_.begin(), lru_, hit->second);
    *out = *hit->second;
    return Status::Ok();
  }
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
  if (number != 0 && page_key_ != 0) {
    uint32_t k = page_key_ ^ number;
    std::array<uint8_t, 4> key = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                                  static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
    Rc4Apply(key, page->bytes);
  }
  PageRef ref = std::move(page);
  lru_.push_front(ref);
  index_[number] = lru_.begin();
  while (lru_.size() > options_.cache_pages) {
    index_.erase(lru_.back()->number);
    lru_.pop_back();
  }
  *out = std::move(ref);
  return Status::Ok();
}

}  // namespace jet
