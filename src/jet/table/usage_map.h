// Usage maps: bitmaps of the pages a table (or index, or long-value column)
// owns. A table definition points at its map with a row pointer; the row
// holds one of two forms:
//
//   inline map (first byte 0x00)
//     offset  size  meaning
//     0       1     0x00
//     1       4     page number of bit 0
//     5       ...   bitmap, bit i (low bit first) = page (start + i)
//
//   reference map (first byte 0x01)
//     0       1     0x01
//     1       4*n   page numbers of map pages (0: none); map page k covers
//                   pages k*B .. k*B+B-1 with B = (page size - 4) * 8
//
//   map page (type 0x05)
//     0       1     0x05
//     1       1     0x01
//     2       2     unknown
//     4       ...   bitmap, low bit first
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/file/pager.h"
#include "platform/status.h"

namespace jet {

inline constexpr uint8_t kUsageMapInline = 0x00;
inline constexpr uint8_t kUsageMapReference = 0x01;
inline constexpr uint8_t kPageTypeUsageMap = 0x05;
inline constexpr size_t kUsageMapPageBitmapOffset = 4;

class UsageMap {
 public:
  // Reads the map that row pointer `pointer` names. what names the owner in
  // messages ("table 'x'"). Corrupt when the pointer or the map is invalid.
  static platform::Status Read(Pager* pager, uint32_t pointer, const std::string& what,
                               UsageMap* out);

  // The first page marked in the map at or after `from`; false when none.
  // Reads reference map pages through the pager as needed (*status reports
  // a failed read; the walk then ends).
  bool NextPage(Pager* pager, PageNumber from, PageNumber* page, platform::Status* status) const;

  bool is_inline() const { return inline_; }

 private:
  bool inline_ = true;
  PageNumber start_ = 0;                 // inline maps
  std::vector<uint8_t> bitmap_;          // inline maps
  std::vector<PageNumber> map_pages_;    // reference maps
  std::string what_;
};

}  // namespace jet
