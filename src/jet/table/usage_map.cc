#include "jet/table/usage_map.h"

#include <algorithm>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/table/data_page.h"
#include "jet/table/row_id.h"

namespace jet {

using platform::Status;

PageNumber InlineUsageMapStart(const std::vector<PageNumber>& pages) {
  if (pages.empty()) return 0;
  if (*std::max_element(pages.begin(), pages.end()) < kInlineUsageMapReach) return 0;
  const PageNumber lowest = *std::min_element(pages.begin(), pages.end());
  return lowest - lowest % 8;
}

std::string EncodeInlineUsageMap(const std::vector<PageNumber>& pages) {
  std::string row(kInlineUsageMapRowSize, '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(row.data());
  bytes[0] = kUsageMapInline;
  const PageNumber start = InlineUsageMapStart(pages);
  StoreU32(bytes + kInlineUsageMapStartOffset, start);
  for (PageNumber p : pages) {
    const PageNumber bit = p - start;
    bytes[kInlineUsageMapBitmapOffset + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  }
  return row;
}

Status UsageMap::Read(Pager* pager, uint32_t pointer, const std::string& what, UsageMap* out) {
  RowId id = RowId::FromPointer(pointer);
  const std::string where = pager->path() + ": " + what + ": usage map at " + id.ToString();
  PageRef page;
  PLATFORM_RETURN_IF_ERROR(pager->ReadPage(id.page, &page));
  RowSlot slot;
  PLATFORM_RETURN_IF_ERROR(ReadRowSlot(*page, id.row, pager->path(), &slot));
  if (slot.deleted || slot.bytes.size() < 1) {
    return Status::Corrupt(where + " is deleted or empty");
  }
  UsageMap map;
  map.what_ = what;
  const uint8_t* p = slot.bytes.data();
  size_t n = slot.bytes.size();
  if (p[0] == kUsageMapInline) {
    if (n < kInlineUsageMapBitmapOffset) return Status::Corrupt(where + " is too short");
    map.inline_ = true;
    map.start_ = LoadU32(p + kInlineUsageMapStartOffset);
    map.bitmap_.assign(p + kInlineUsageMapBitmapOffset, p + n);
  } else if (p[0] == kUsageMapReference) {
    map.inline_ = false;
    for (size_t off = kReferenceUsageMapListOffset; off + 4 <= n; off += 4) {
      map.map_pages_.push_back(LoadU32(p + off));
    }
  } else {
    return Status::Corrupt(where + " has unknown map type " + std::to_string(p[0]));
  }
  *out = std::move(map);
  return Status::Ok();
}

bool UsageMap::NextPage(Pager* pager, PageNumber from, PageNumber* page, Status* status) const {
  if (inline_) {
    uint64_t first = from > start_ ? from - start_ : 0;
    for (uint64_t bit = first; bit < bitmap_.size() * 8ull; ++bit) {
      if (bitmap_[static_cast<size_t>(bit / 8)] == 0) {
        bit |= 7;  // skip the rest of an empty byte
        continue;
      }
      if (bitmap_[static_cast<size_t>(bit / 8)] & (1u << (bit % 8))) {
        uint64_t number = start_ + bit;
        if (number > 0xFFFFFFFFull) return false;
        *page = static_cast<PageNumber>(number);
        return true;
      }
    }
    return false;
  }
  const uint64_t per_page = (static_cast<uint64_t>(pager->page_size()) - kUsageMapPageBitmapOffset) * 8;
  for (size_t k = static_cast<size_t>(from / per_page); k < map_pages_.size(); ++k) {
    if (map_pages_[k] == 0) continue;
    PageRef map_page;
    Status s = pager->ReadPage(map_pages_[k], &map_page);
    if (!s.ok()) {
      *status = s;
      return false;
    }
    if (map_page->type() != kPageTypeUsageMap) {
      *status = Status::Corrupt(pager->path() + ": " + what_ + ": page " +
                                std::to_string(map_pages_[k]) + " is not a usage map page");
      return false;
    }
    uint64_t base = k * per_page;
    uint64_t first = from > base ? from - base : 0;
    const uint8_t* bits = map_page->bytes.data() + kUsageMapPageBitmapOffset;
    for (uint64_t bit = first; bit < per_page; ++bit) {
      if (bits[bit / 8] == 0) {
        bit |= 7;
        continue;
      }
      if (bits[bit / 8] & (1u << (bit % 8))) {
        uint64_t number = base + bit;
        if (number > 0xFFFFFFFFull) return false;
        *page = static_cast<PageNumber>(number);
        return true;
      }
    }
  }
  return false;
}

}  // namespace jet
