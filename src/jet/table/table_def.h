// TableDef: a table's definition as its definition ("tdef") pages hold it:
// columns, the physical ("real") indexes with their key columns, root pages
// and flags, the logical indexes that name them, and the usage maps.
//
// A definition may span several pages; the first is the table's page (its
// catalog Id). Each page starts with an 8-byte page header:
//
//   offset  size  meaning
//   0       1     page type 0x02
//   1       1     0x01
//   2       2     free bytes on this page
//   4       4     next definition page, 0 on the last
//
// The definition bytes are the first page from offset 0 followed by every
// further page from offset 8. Offsets below are into that concatenation:
//
//   8     4   length of the definition
//   16    4   number of rows
//   20    4   largest autonumber handed out (the next is one more)
//   24    1   autonumber flag
//   28    4   autonumber of complex columns (unused in Jet 4)
//   40    1   table type: 0x4E user table, 0x53 system table
//   41    2   highest column count a row may have (deleted columns included)
//   43    2   number of variable-size columns
//   45    2   number of columns
//   47    4   number of logical indexes
//   51    4   number of real indexes
//   55    4   row pointer to the table's usage map (pages it owns)
//   59    4   row pointer to its free-space map
//   63        real index counts, 12 bytes each: 4 unknown, 4 row count,
//             4 unknown
//   then      columns, 25 bytes each:
//               0  1  type code (ColumnType)
//               1  4  unknown
//               5  2  column number: order of the columns and their bit in
//                     a row's null mask (deleted columns leave gaps)
//               7  2  slot in the row's variable-offset table
//               9  2  column index (not needed for reading)
//              11  2  Decimal: precision (11), scale (12);
//                     Text/Memo: sort order of the column (e.g. 1033)
//              13  2  Text/Memo: byte 14 is the sort order version
//              15  1  flags: 0x01 fixed size, 0x02 may be null,
//                     0x04 autonumber (long), 0x10 replication,
//                     0x40 autonumber (GUID), 0x80 hyperlink
//              16  1  more flags: 0x01 compressed Unicode
//              17  4  unknown
//              21  2  offset in the row's fixed area (fixed columns)
//              23  2  length in bytes (0 for Memo and OLE)
//   then      column names: 2-byte length + UTF-16LE, per column
//   then      real indexes, 52 bytes each:
//               0  4  unknown
//               4 30  ten key slots: 2-byte column number (0xFFFF: unused),
//                     1-byte order (bit 0x01 set: ascending, else descending)
//              34  4  row pointer to the index's usage map
//              38  4  root page of the index tree
//              42  4  unknown
//              46  1  flags: 0x01 unique, 0x02 ignore nulls, 0x08 required
//              47  5  unknown
//   then      logical indexes, 28 bytes each:
//               0  4  unknown
//               4  4  index number
//               8  4  real index it uses
//              12  1  related table's type (foreign keys)
//              13  4  related logical index number, -1 if none
//              17  4  related table's definition page
//              21  1  cascade updates
//              22  1  cascade deletes
//              23  1  type: 0x01 primary key, 0x02 foreign key, 0 other
//              24  4  unknown
//   then      logical index names: 2-byte length + UTF-16LE, per index
//   then      long-value column maps until column number 0xFFFF:
//               2-byte column number, 4-byte usage map row pointer,
//               4-byte free-space map row pointer
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/file/pager.h"
#include "jet/table/row_id.h"
#include "jet/table/table_def_layout.h"
#include "jet/value/column_type.h"
#include "platform/status.h"

namespace jet {

// Column flag bits of the table definition.
inline constexpr uint8_t kColumnFlagFixed = 0x01;
inline constexpr uint8_t kColumnFlagNullable = 0x02;
inline constexpr uint8_t kColumnFlagAutoLong = 0x04;
inline constexpr uint8_t kColumnFlagReplication = 0x10;
inline constexpr uint8_t kColumnFlagAutoGuid = 0x40;
inline constexpr uint8_t kColumnFlagHyperlink = 0x80;
inline constexpr uint8_t kColumnExtraFlagCompressedUnicode = 0x01;

// Real index flag bits.
inline constexpr uint8_t kIndexFlagUnique = 0x01;
inline constexpr uint8_t kIndexFlagIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexFlagRequired = 0x08;

// Logical index types.
inline constexpr uint8_t kIndexTypeNormal = 0x00;
inline constexpr uint8_t kIndexTypePrimary = 0x01;
inline constexpr uint8_t kIndexTypeForeign = 0x02;

// Most key columns a real index has.
inline constexpr size_t kMaxIndexColumns = 10;

struct ColumnDef {
  std::string name;            // UTF-8
  ColumnType type = ColumnType::kText;
  uint16_t number = 0;         // column number; index key columns refer to it
  uint16_t null_bit = 0;       // bit in a row's null mask (equals number)
  uint16_t column_index = 0;   // the stored column index (offset 9)
  uint16_t var_slot = 0;       // variable columns: slot in the offset table
  uint16_t fixed_offset = 0;   // fixed columns: offset in the fixed area
  uint16_t length = 0;         // declared bytes (Text: 2 per character)
  uint8_t flags = 0;           // kColumnFlag* bits as stored
  uint8_t extra_flags = 0;     // kColumnExtraFlag* bits as stored
  uint8_t precision = 0;       // Decimal only
  uint8_t scale = 0;           // Decimal only
  uint16_t sort_order = 0;     // Text and Memo only: collation of the column
  uint8_t sort_order_version = 0;

  bool is_fixed() const { return (flags & kColumnFlagFixed) != 0; }
  bool is_nullable() const { return (flags & kColumnFlagNullable) != 0; }
  // Long Integer autonumber (counter).
  bool is_autonumber() const { return (flags & kColumnFlagAutoLong) != 0; }
  // Replication ID filled by the engine.
  bool is_auto_guid() const { return (flags & kColumnFlagAutoGuid) != 0; }
  bool is_hyperlink() const { return (flags & kColumnFlagHyperlink) != 0; }
  bool is_compressed_unicode() const {
    return (extra_flags & kColumnExtraFlagCompressedUnicode) != 0;
  }
};

// One key column of a real index.
struct IndexColumn {
  uint16_t column_number = 0;  // ColumnDef::number
  size_t column = 0;           // position in TableDef::columns
  bool ascending = true;
};

// A physical index: one B-tree of key entries.
struct RealIndexDef {
  size_t number = 0;                 // position among the table's real indexes
  std::vector<IndexColumn> columns;  // key columns in key order, 1..10
  uint32_t usage_map = 0;            // row pointer to the index's usage map
  PageNumber root_page = 0;          // root of the tree (index or leaf page)
  uint8_t flags = 0;                 // kIndexFlag* bits as stored
  uint32_t row_count = 0;            // as stored in the definition (may be stale)

  bool is_unique() const { return (flags & kIndexFlagUnique) != 0; }
  bool ignores_nulls() const { return (flags & kIndexFlagIgnoreNulls) != 0; }
  bool is_required() const { return (flags & kIndexFlagRequired) != 0; }
};

// A named index as the user sees it. Several logical indexes may share one
// real index (a foreign key on columns that are indexed anyway).
struct LogicalIndexDef {
  std::string name;                  // UTF-8
  uint32_t index_number = 0;
  size_t real_index = 0;             // position in TableDef::real_indexes
  uint8_t type = kIndexTypeNormal;   // kIndexType*
  uint8_t related_table_type = 0;    // foreign keys only
  int32_t related_index = -1;        // logical index of the other table, -1 if none
  PageNumber related_table_page = 0;
  bool cascade_updates = false;
  bool cascade_deletes = false;

  bool is_primary_key() const { return type == kIndexTypePrimary; }
  bool is_foreign_key() const { return type == kIndexTypeForeign; }
};

// Usage maps of the pages that hold one long-value column's values.
struct LongValueColumnMaps {
  uint16_t column_number = 0;
  uint32_t usage_map = 0;  // row pointers
  uint32_t free_map = 0;
};

inline constexpr uint8_t kTableTypeUser = 0x4E;
inline constexpr uint8_t kTableTypeSystem = 0x53;

struct TableDef {
  std::string name;                  // from the catalog, UTF-8
  PageNumber page = 0;               // first definition page
  std::vector<PageNumber> pages;     // every definition page, in chain order
  uint32_t row_count = 0;
  uint32_t next_autonumber = 0;      // largest autonumber handed out (offset 20)
  uint8_t autonumber_flag = 0;
  uint8_t table_type = kTableTypeUser;
  uint16_t max_columns = 0;          // highest column count of any row
  uint16_t variable_column_count = 0;
  uint32_t usage_map = 0;            // row pointer
  uint32_t free_map = 0;             // row pointer
  // Columns in column-number order (the order Access shows and exports).
  std::vector<ColumnDef> columns;
  std::vector<RealIndexDef> real_indexes;
  // Logical indexes in stored order.
  std::vector<LogicalIndexDef> indexes;
  std::vector<LongValueColumnMaps> long_value_maps;

  // The column of that name (compared without regard to case), or nullptr.
  const ColumnDef* FindColumn(std::string_view name) const;
  // Position of the column in `columns`, or -1.
  int ColumnIndex(std::string_view name) const;
  const LogicalIndexDef* FindIndex(std::string_view name) const;
  // The real index behind a logical one.
  // REQUIRES: index belongs to this table.
  const RealIndexDef& RealIndexOf(const LogicalIndexDef& index) const {
    return real_indexes[index.real_index];
  }
  // The logical primary-key index, or nullptr.
  const LogicalIndexDef* PrimaryKey() const;
};

// Where the counters live on the first definition page.
inline constexpr size_t kTableDefRowCountOffset = tdef::kRowCountOffset;
inline constexpr size_t kTableDefAutonumberOffset = tdef::kAutonumberOffset;

// Writes def.row_count and def.next_autonumber into the first definition
// page's bytes.
// REQUIRES: first_page holds at least kTableDefAutonumberOffset + 4 bytes.
void StoreTableCounters(const TableDef& def, uint8_t* first_page);

// Reads the definition that starts on page `page` into *out (name is set to
// `name`). Corrupt, naming the file, table and page, when the chain or any
// count, offset or column contradicts the pages; NotSupported for a column
// type Jet 4 does not have.
platform::Status ReadTableDef(Pager* pager, PageNumber page, const std::string& name,
                              TableDef* out);

// Whether def is one of the engine's own tables: a system table type, or a
// name that starts with "MSys" in any case.
bool IsSystemTable(const TableDef& def);

}  // namespace jet
