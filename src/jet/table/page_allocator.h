// PageAllocator: which pages are free, and which pages a table owns.
//
// The database's free-page map is the usage map in row 0 of page 1; there a
// set bit means the page is free (bits for pages past the end of the file
// are set too). Each table keeps two maps (see usage_map.h for both forms):
// the pages it owns, and those of them with free space; there a set bit
// means owned / has room, and a page outside an inline map's range is not
// in the map.
//
// When a set bit falls outside an inline map's range, the map is moved to a
// new start page if its bits allow, else rewritten as a reference map with
// the same row size (map pages of type 0x05, see usage_map.h).
#pragma once

#include <cstdint>
#include <string>

#include "jet/file/pager.h"
#include "platform/status.h"

namespace jet {

inline constexpr PageNumber kFreePageMapPage = 1;
inline constexpr uint16_t kFreePageMapRow = 0;

class PageAllocator {
 public:
  // REQUIRES: writes outlives the allocator.
  explicit PageAllocator(Pager* writes) : writes_(writes) {}

  // A page for new use: the lowest page the free-page map marks free, else a
  // new page at the end of the file. The page's bytes are zeroed and it is
  // marked used in the free-page map.
  platform::Status Allocate(PageNumber* page, uint8_t** data);
  // Marks the page free in the free-page map and zeroes it. The caller has
  // already taken it out of its owner's maps.
  platform::Status Release(PageNumber page);

  // Sets (on) or clears page's bit in the table usage map whose row pointer
  // is `pointer`. what names the owner in messages.
  platform::Status SetInMap(uint32_t pointer, PageNumber page, bool on, const std::string& what);
  // Whether page's bit is set in that map.
  platform::Status IsInMap(uint32_t pointer, PageNumber page, bool* on);

  // Forgets where the last free page was found (after a rollback).
  void Reset() { hint_ = 2; }

  // Pages of the file the allocator found free and reused, and pages it
  // appended, since construction, rolled-back transactions included (for tests and
  // benchmarks).
  uint64_t reused() const { return reused_; }
  uint64_t appended() const { return appended_; }

 private:
  struct MapRow;
  platform::Status ReadMapRow(uint32_t pointer, MapRow* row);
  platform::Status EditMap(uint32_t pointer, PageNumber page, bool on, bool free_map,
                           const std::string& what);
  platform::Status ConvertToReference(const MapRow& row, bool free_map, const std::string& what);
  platform::Status NewMapPage(bool free_map, uint64_t first, PageNumber* page);
  platform::Status FindFree(PageNumber* page, bool* found);

  Pager* writes_;
  PageNumber hint_ = 2;  // no free page lies below this one
  uint64_t reused_ = 0;
  uint64_t appended_ = 0;
};

}  // namespace jet
