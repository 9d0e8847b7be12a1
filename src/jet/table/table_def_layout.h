// Byte offsets of the table definition ("tdef") layout drawn in table_def.h,
// shared by the reader (table_def.cc) and the builder (table_def_builder.cc).
// Offsets of the definition header count from the start of the first page;
// entry offsets count from the start of their entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet::tdef {

// Page header of every definition page.
inline constexpr uint8_t kPageType = 0x02;
inline constexpr uint8_t kPageMarker = 0x01;
inline constexpr size_t kFreeSpaceOffset = 2;
inline constexpr size_t kNextPageOffset = 4;
inline constexpr size_t kPageHeaderSize = 8;

// The definition header.
inline constexpr size_t kLengthOffset = 8;
inline constexpr size_t kRowCountOffset = 16;
inline constexpr size_t kAutonumberOffset = 20;
inline constexpr size_t kAutonumberFlagOffset = 24;
inline constexpr size_t kTableTypeOffset = 40;
inline constexpr size_t kMaxColumnsOffset = 41;
inline constexpr size_t kVarColumnsOffset = 43;
inline constexpr size_t kColumnCountOffset = 45;
inline constexpr size_t kLogicalIndexCountOffset = 47;
inline constexpr size_t kRealIndexCountOffset = 51;
inline constexpr size_t kUsageMapOffset = 55;
inline constexpr size_t kFreeMapOffset = 59;
inline constexpr size_t kFixedSize = 63;

// Real index counts.
inline constexpr size_t kRealIndexCountEntrySize = 12;
inline constexpr size_t kRealIndexCountRowsOffset = 4;

// Columns.
inline constexpr size_t kColumnEntrySize = 25;
inline constexpr size_t kColumnTypeOffset = 0;
inline constexpr size_t kColumnNumberOffset = 5;
inline constexpr size_t kColumnVarSlotOffset = 7;
inline constexpr size_t kColumnIndexOffset = 9;
inline constexpr size_t kColumnPrecisionOffset = 11;
inline constexpr size_t kColumnScaleOffset = 12;
inline constexpr size_t kColumnSortOrderOffset = 11;
inline constexpr size_t kColumnSortVersionOffset = 14;
inline constexpr size_t kColumnFlagsOffset = 15;
inline constexpr size_t kColumnExtraFlagsOffset = 16;
inline constexpr size_t kColumnFixedOffsetOffset = 21;
inline constexpr size_t kColumnLengthOffset = 23;

// Real indexes.
inline constexpr size_t kRealIndexEntrySize = 52;
inline constexpr size_t kRealIndexKeysOffset = 4;
inline constexpr size_t kRealIndexKeySlotSize = 3;
inline constexpr size_t kRealIndexUsageMapOffset = 34;
inline constexpr size_t kRealIndexRootOffset = 38;
inline constexpr size_t kRealIndexFlagsOffset = 46;
inline constexpr uint16_t kNoColumn = 0xFFFF;
inline constexpr uint8_t kKeyOrderAscending = 0x01;

// Logical indexes.
inline constexpr size_t kLogicalIndexEntrySize = 28;
inline constexpr size_t kLogicalIndexNumberOffset = 4;
inline constexpr size_t kLogicalIndexRealOffset = 8;
inline constexpr size_t kLogicalIndexRelTypeOffset = 12;
inline constexpr size_t kLogicalIndexRelIndexOffset = 13;
inline constexpr size_t kLogicalIndexRelTableOffset = 17;
inline constexpr size_t kLogicalIndexCascadeUpdOffset = 21;
inline constexpr size_t kLogicalIndexCascadeDelOffset = 22;
inline constexpr size_t kLogicalIndexTypeOffset = 23;

// Long-value column maps.
inline constexpr size_t kLongValueMapEntrySize = 10;

}  // namespace jet::tdef
