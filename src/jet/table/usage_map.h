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
//
// The writer makes inline maps of 64 bitmap bytes (69-byte rows, as Access
// does). Their page of bit 0 follows one rule (InlineUsageMapStart): 0 when
// every marked page lies within the map's reach of page 0, else the lowest
// marked page rounded down to a multiple of 8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/file/pager.h"
#include "platform/status.h"

namespace jet {

inline constexpr uint8_t kUsageMapInline = 0x00;
inline constexpr uint8_t kUsageMapReference = 0x01;
inline constexpr size_t kInlineUsageMapStartOffset = 1;
inline constexpr size_t kInlineUsageMapBitmapOffset = 5;
inline constexpr size_t kReferenceUsageMapListOffset = 1;
inline constexpr uint8_t kPageTypeUsageMap = 0x05;
inline constexpr uint8_t kUsageMapPageMarker = 0x01;
inline constexpr size_t kUsageMapPageBitmapOffset = 4;
// Inline maps as the writer makes them.
inline constexpr size_t kInlineUsageMapBitmapBytes = 64;
inline constexpr size_t kInlineUsageMapRowSize = kInlineUsageMapBitmapOffset + kInlineUsageMapBitmapBytes;
inline constexpr PageNumber kInlineUsageMapReach = kInlineUsageMapBitmapBytes * 8;

// The page of bit 0 of a new inline map marking `pages` (the rule above).
PageNumber InlineUsageMapStart(const std::vector<PageNumber>& pages);

// A new inline map row (kInlineUsageMapRowSize bytes) marking `pages`.
// REQUIRES: every page lies within kInlineUsageMapReach of
// InlineUsageMapStart(pages).
std::string EncodeInlineUsageMap(const std::vector<PageNumber>& pages);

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
