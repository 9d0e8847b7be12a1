// RowId: where a row lives, the (page, row slot) pair that table definitions,
// long-value references, overflow rows and index entries point with.
//
// On disk a row pointer is 4 bytes little-endian: the low byte is the row
// slot on the page, the upper three bytes the page number.
#pragma once

#include <cstdint>
#include <string>

#include "jet/file/pager.h"

namespace jet {

struct RowId {
  PageNumber page = 0;
  uint16_t row = 0;  // slot on the page, 0..255

  static RowId FromPointer(uint32_t pointer) {
    return RowId{pointer >> 8, static_cast<uint16_t>(pointer & 0xFF)};
  }
  uint32_t ToPointer() const { return (page << 8) | (row & 0xFFu); }
  bool operator==(const RowId&) const = default;
  std::string ToString() const {
    return "page " + std::to_string(page) + " row " + std::to_string(row);
  }
};

}  // namespace jet
