// Table definition bytes from a TableDef (layout: table_def.h).
//
// Fields written as zero because TableDef does not carry them (their
// meaning is not known; readers ignore them):
//   offset 12 of the definition, 28..39, the first and last 4 bytes of each
//   real-index count entry, column bytes 1..4 and 17..20, real-index bytes
//   0..3, 42..45 and 47..51, logical-index bytes 0..3 and 24..27.
// Column byte 13 of Text and Memo columns is zero as well. Access repeats
// the value at offset 12 in column bytes 1..4 and orders the column
// entries by a rule not known here (neither number nor column index); the
// reader sorts them by number, so the order does not change the definition.
// Built pages therefore differ from Access's in those bytes only.
#include "jet/table/table_def_builder.h"

#include <algorithm>
#include <numeric>

#include "jet/file/byte_store.h"
#include "jet/table/table_def_layout.h"
#include "jet/value/text.h"

namespace jet {

using platform::Status;

namespace {

// Longest object name Access allows, in characters.
constexpr size_t kMaxNameLength = 64;

// Appends `size` zero bytes and returns a pointer to them.
uint8_t* Grow(std::vector<uint8_t>* out, size_t size) {
  // The pointer is good only until the next Grow on the same vector, since a resize may move the
  // storage. Callers therefore finish one entry before they grow the next.
  size_t at = out->size();
  out->resize(at + size, 0);
  return out->data() + at;
}

// Appends a name as a two-byte length followed by its UTF-16 units. The length counts bytes, not
// characters: "Id" gives the length 4 and then two units, 6 bytes in all. The limit is tested on
// UTF-16 units, so a character that needs a surrogate pair counts as two. Nothing is appended when
// the name is refused.
Status AppendName(const std::string& where, const std::string& name, std::vector<uint8_t>* out) {
  std::u16string units = Utf8ToUtf16(name);
  if (units.empty() || units.size() > kMaxNameLength) {
    return Status::InvalidArgument(where + ": name '" + name + "' is empty or longer than " +
                                   std::to_string(kMaxNameLength) + " characters");
  }
  uint8_t* p = Grow(out, 2 + 2 * units.size());
  StoreU16(p, static_cast<uint16_t>(2 * units.size()));
  for (size_t i = 0; i < units.size(); ++i) StoreU16(p + 2 + 2 * i, static_cast<uint16_t>(units[i]));
  return Status::Ok();
}

}  // namespace

// Builds the stream front to back, because a reader finds each section only by its position after
// the ones before it: fixed header, real-index counts, column entries, column names, real indexes,
// logical indexes, index names, long-value maps, end mark. Work goes into a local buffer that is
// moved to *bytes at the very end, so a refused definition leaves the caller's vector as it was.
Status EncodeTableDef(const TableDef& def, std::vector<uint8_t>* bytes) {
  const std::string where = "table '" + def.name + "'";
  std::vector<uint8_t> out(tdef::kFixedSize, 0);
  out[0] = tdef::kPageType;
  out[1] = tdef::kPageMarker;
  StoreU32(&out[tdef::kRowCountOffset], def.row_count);
  StoreU32(&out[tdef::kAutonumberOffset], def.next_autonumber);
  out[tdef::kAutonumberFlagOffset] = def.autonumber_flag;
  out[tdef::kTableTypeOffset] = def.table_type;
  StoreU16(&out[tdef::kMaxColumnsOffset], def.max_columns);
  StoreU16(&out[tdef::kVarColumnsOffset], def.variable_column_count);
  // Tested before the cast below, which would turn 65536 columns into a stored count of 0.
  if (def.columns.size() > 0xFFFF) return Status::InvalidArgument(where + ": too many columns");
  StoreU16(&out[tdef::kColumnCountOffset], static_cast<uint16_t>(def.columns.size()));
  StoreU32(&out[tdef::kLogicalIndexCountOffset], static_cast<uint32_t>(def.indexes.size()));
  StoreU32(&out[tdef::kRealIndexCountOffset], static_cast<uint32_t>(def.real_indexes.size()));
  StoreU32(&out[tdef::kUsageMapOffset], def.usage_map);
  StoreU32(&out[tdef::kFreeMapOffset], def.free_map);

  // The row counts stand apart from the real-index entries written further down. Both loops walk
  // def.real_indexes in the same order, so entry n here belongs to entry n there.
  for (const RealIndexDef& r : def.real_indexes) {
    uint8_t* e = Grow(&out, tdef::kRealIndexCountEntrySize);
    StoreU32(e + tdef::kRealIndexCountRowsOffset, r.row_count);
  }

  // Sorts positions rather than the columns, so def stays untouched and one order serves both
  // column loops. Column indexes 2, 0, 1 give the order 1, 2, 0. Columns with equal indexes keep
  // their order in def, which makes the output repeatable.
  std::vector<size_t> order(def.columns.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return def.columns[a].column_index < def.columns[b].column_index;
  });
  for (size_t i : order) {
    const ColumnDef& c = def.columns[i];
    uint8_t* e = Grow(&out, tdef::kColumnEntrySize);
    e[0] = static_cast<uint8_t>(c.type);
    StoreU16(e + tdef::kColumnNumberOffset, c.number);
    StoreU16(e + tdef::kColumnVarSlotOffset, c.var_slot);
    StoreU16(e + tdef::kColumnIndexOffset, c.column_index);
    // Bytes 11 and 12 have two uses: precision and scale for Decimal, the two-byte sort order for
    // Text and Memo. The type decides which one is written; for other types both stay zero.
    if (c.type == ColumnType::kDecimal) {
      e[tdef::kColumnPrecisionOffset] = c.precision;
      e[tdef::kColumnScaleOffset] = c.scale;
    }
    if (c.type == ColumnType::kText || c.type == ColumnType::kMemo) {
      StoreU16(e + tdef::kColumnSortOrderOffset, c.sort_order);
      e[tdef::kColumnSortVersionOffset] = c.sort_order_version;
    }
    e[tdef::kColumnFlagsOffset] = c.flags;
    e[tdef::kColumnExtraFlagsOffset] = c.extra_flags;
    StoreU16(e + tdef::kColumnFixedOffsetOffset, c.fixed_offset);
    StoreU16(e + tdef::kColumnLengthOffset, c.length);
  }
  // Names carry no column number, so they must follow in exactly the order of the entries above,
  // or each name would attach to the wrong column.
  for (size_t i : order) {
    PLATFORM_RETURN_IF_ERROR(AppendName(where + " column", def.columns[i].name, &out));
  }

  // Every real index takes one fixed-size entry, however many key columns it has. The key slots
  // start at byte 4, and ten of three bytes end at byte 34, where the usage map field begins, so
  // an eleventh key would run into it.
  for (const RealIndexDef& r : def.real_indexes) {
    if (r.columns.empty() || r.columns.size() > kMaxIndexColumns) {
      return Status::InvalidArgument(where + ": real index " + std::to_string(r.number) + " has " +
                                     std::to_string(r.columns.size()) + " key columns (1 to 10)");
    }
    uint8_t* e = Grow(&out, tdef::kRealIndexEntrySize);
    for (size_t k = 0; k < kMaxIndexColumns; ++k) {
      uint8_t* slot = e + tdef::kRealIndexKeysOffset + k * tdef::kRealIndexKeySlotSize;
      if (k >= r.columns.size()) {
        // An unused slot needs the explicit mark: the zeros left by Grow would read as a key on
        // column number 0.
        StoreU16(slot, tdef::kNoColumn);
        continue;
      }
      const IndexColumn& key = r.columns[k];
      // Keys refer to a column by its number, which need not equal its position in def.columns, so
      // the columns are searched instead of comparing against their count.
      bool known = std::any_of(def.columns.begin(), def.columns.end(),
                               [&](const ColumnDef& c) { return c.number == key.column_number; });
      if (!known) {
        return Status::InvalidArgument(where + ": real index " + std::to_string(r.number) +
                                       " names column number " + std::to_string(key.column_number) +
                                       ", which the table does not have");
      }
      StoreU16(slot, key.column_number);
      // The order byte sits right after the two-byte column number. A descending key is written as
      // 0.
      slot[2] = key.ascending ? tdef::kKeyOrderAscending : 0;
    }
    StoreU32(e + tdef::kRealIndexUsageMapOffset, r.usage_map);
    StoreU32(e + tdef::kRealIndexRootOffset, r.root_page);
    e[tdef::kRealIndexFlagsOffset] = r.flags;
  }

  for (const LogicalIndexDef& l : def.indexes) {
    // real_index is a position in def.real_indexes, so with two real indexes only 0 and 1 pass.
    // The value is stored unchanged, and a larger one would point a reader beyond the real-index
    // entries.
    if (l.real_index >= def.real_indexes.size()) {
      return Status::InvalidArgument(where + ": index '" + l.name + "' uses real index " +
                                     std::to_string(l.real_index) + " of " +
                                     std::to_string(def.real_indexes.size()));
    }
    uint8_t* e = Grow(&out, tdef::kLogicalIndexEntrySize);
    StoreU32(e + tdef::kLogicalIndexNumberOffset, l.index_number);
    StoreU32(e + tdef::kLogicalIndexRealOffset, static_cast<uint32_t>(l.real_index));
    e[tdef::kLogicalIndexRelTypeOffset] = l.related_table_type;
    StoreU32(e + tdef::kLogicalIndexRelIndexOffset, static_cast<uint32_t>(l.related_index));
    StoreU32(e + tdef::kLogicalIndexRelTableOffset, l.related_table_page);
    e[tdef::kLogicalIndexCascadeUpdOffset] = l.cascade_updates ? 1 : 0;
    e[tdef::kLogicalIndexCascadeDelOffset] = l.cascade_deletes ? 1 : 0;
    e[tdef::kLogicalIndexTypeOffset] = l.type;
  }
  // As with columns, the names form a separate run after all entries and match them by order
  // alone.
  for (const LogicalIndexDef& l : def.indexes) {
    PLATFORM_RETURN_IF_ERROR(AppendName(where + " index", l.name, &out));
  }

  // Each entry is a two-byte column number and two four-byte map pointers, filling the 10 bytes
  // without gaps.
  for (const LongValueColumnMaps& m : def.long_value_maps) {
    uint8_t* e = Grow(&out, tdef::kLongValueMapEntrySize);
    StoreU16(e, m.column_number);
    StoreU32(e + 2, m.usage_map);
    StoreU32(e + 6, m.free_map);
  }
  // No count of the map entries is stored; the list ends at this column number, which stands where
  // the next entry would begin. It is written even when there are no maps.
  StoreU16(Grow(&out, 2), tdef::kNoColumn);

  // The total is known only now. It covers the whole stream, including the 8 bytes kept for the
  // first page's header and the end mark just added.
  StoreU32(&out[tdef::kLengthOffset], static_cast<uint32_t>(out.size()));
  *bytes = std::move(out);
  return Status::Ok();
}

// The first page holds page_size stream bytes, because the stream already has room for its header;
// each further page loses 8 bytes to its own. With pages of 4096, a stream of 10000 leaves 5904
// for pages of 4088, which rounds up to 2, so 3 pages in all. A stream of exactly 4096 needs 1.
size_t TableDefPagesNeeded(size_t size, uint32_t page_size) {
  if (size <= page_size) return 1;
  const size_t rest = size - page_size;
  const size_t per_page = page_size - tdef::kPageHeaderSize;
  return 1 + (rest + per_page - 1) / per_page;
}

Status SplitTableDefPages(const std::vector<uint8_t>& bytes,
                          const std::vector<PageNumber>& page_numbers, uint32_t page_size,
                          std::vector<std::vector<uint8_t>>* pages) {
  const size_t needed = TableDefPagesNeeded(bytes.size(), page_size);
  // page_numbers[0] is counted but written nowhere, as no page in the chain points to the first;
  // the caller has to store that page under this number. A stream shorter than a page header
  // cannot come from EncodeTableDef and is refused too.
  if (page_numbers.size() != needed || bytes.size() < tdef::kPageHeaderSize) {
    return Status::InvalidArgument("table definition of " + std::to_string(bytes.size()) +
                                   " bytes needs " + std::to_string(needed) + " pages, " +
                                   std::to_string(page_numbers.size()) + " given");
  }
  pages->assign(needed, std::vector<uint8_t>(page_size, 0));
  size_t from = 0;
  for (size_t i = 0; i < needed; ++i) {
    std::vector<uint8_t>& page = (*pages)[i];
    const size_t start = i == 0 ? 0 : tdef::kPageHeaderSize;
    // For 10000 bytes on 4096-byte pages the three rounds copy 4096, 4088 and 1816 bytes. Later
    // pages leave their first 8 bytes free for the header.
    const size_t n = std::min(bytes.size() - from, page_size - start);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from),
              bytes.begin() + static_cast<std::ptrdiff_t>(from + n), page.begin() + static_cast<std::ptrdiff_t>(start));
    from += n;
    // The header goes in after the copy, because on the first page the copy also covers bytes 0 to
    // 7, where the stream has no free space or next page filled in.
    page[0] = tdef::kPageType;
    page[1] = tdef::kPageMarker;
    // Access stores the free bytes less the 8-byte page header.
    const size_t free_bytes = page_size - start - n;
    // In the example the last page has 4096 - 8 - 1816 = 2272 bytes left and stores 2264. With
    // fewer than 8 left, as on a full page, it stores 0, since the unsigned subtraction would
    // wrap.
    StoreU16(&page[tdef::kFreeSpaceOffset],
          static_cast<uint16_t>(free_bytes >= tdef::kPageHeaderSize ? free_bytes - tdef::kPageHeaderSize : 0));
    StoreU32(&page[tdef::kNextPageOffset], i + 1 < needed ? page_numbers[i + 1] : 0);
  }
  return Status::Ok();
}

}  // namespace jet
