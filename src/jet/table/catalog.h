// The catalog: the rows of the system table MSysObjects, whose definition
// always starts on page 2. Each row names one object; for tables (type 1)
// the low 24 bits of Id are the table's first definition page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/file/pager.h"

namespace jet {

inline constexpr PageNumber kCatalogPage = 2;
inline constexpr char kCatalogTableName[] = "MSysObjects";
inline constexpr int16_t kObjectTypeTable = 1;
// Flags that mark a system table (hidden from users).
inline constexpr uint32_t kObjectFlagsSystem = 0x80000002;
inline constexpr uint32_t kObjectIdPageMask = 0x00FFFFFF;

struct CatalogEntry {
  std::string name;       // UTF-8
  int32_t id = 0;
  int32_t parent_id = 0;
  int16_t type = 0;       // kObjectTypeTable for local tables
  uint32_t flags = 0;

  bool is_table() const { return type == kObjectTypeTable; }
  bool is_system() const { return (flags & kObjectFlagsSystem) != 0; }
  PageNumber definition_page() const {
    return static_cast<PageNumber>(static_cast<uint32_t>(id) & kObjectIdPageMask);
  }
};

}  // namespace jet
