/*
 * Inserts, updates and deletes whole rows, keeping the row, its long values, its index entries and
 * the table's counters in agreement. Each change first encodes the row with placeholder long
 * values and asks the indexes whether its entries are acceptable, and only then touches pages. A
 * row keeps its id for life: when it outgrows its page, the home slot holds a pointer to a moved
 * copy, and indexes go on naming the home slot. Row bytes and long values share one TablePages,
 * while counters live in the TableDef and are copied to the definition page. An error after the
 * first page change is returned without undoing that change here.
 */
#include "jet/table/table_writer.h"

#include <cstdint>
#include <string_view>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/table/data_page.h"
#include "jet/table/lval_writer.h"
#include "jet/table/row.h"
#include "jet/table/row_builder.h"

namespace jet {

using platform::Status;

namespace {

// Whether two values of a column are the same value (null equals null).
bool SameValue(const Value& a, const Value& b) {
  // Update uses this to find indexes it can leave alone, so "different" is the cautious answer: it
  // costs an entry removed and added again. Values of different kinds therefore differ even when
  // the numbers match, as do kinds the switch does not list. A NaN differs from itself.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::kNull: return true;
    case ValueKind::kBool: return a.as_bool() == b.as_bool();
    case ValueKind::kFloat:
    case ValueKind::kDouble:
    case ValueKind::kDateTime: return a.as_double() == b.as_double();
    case ValueKind::kText:
    case ValueKind::kBinary:
    case ValueKind::kGuid: return a.as_bytes() == b.as_bytes();
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32:
    case ValueKind::kCurrency: return a.as_int() == b.as_int();
    default: return false;
  }
}

// The whole content of an overflow slot: the four-byte form of the row id where the moved copy
// lies.
std::string PointerRow(RowId to) {
  std::string row;
  AppendU32(&row, to.ToPointer());
  return row;
}

// The stored field of a long value as a row holds it.
std::string StoredField(const LongValueRef& ref) {
  // A short value may lie in the row itself, right behind its field, so a kept value must carry
  // both parts over.
  std::string f(reinterpret_cast<const char*>(ref.field.data()), ref.field.size());
  f += ref.inline_bytes;
  return f;
}

// Whether values hold a long value to be written (not null, not the row's
// stored value kept): only then does the row change once the long values
// have their pages.
bool StoresNewLongValues(const TableDef& def, const std::vector<Value>& values) {
  // When this is false, the row encoded during the dry run holds no placeholders and can be stored
  // as it is.
  for (size_t i = 0; i < def.columns.size() && i < values.size(); ++i) {
    const Value& v = values[i];
    if (IsLongValueType(def.columns[i].type) && !v.is_null() && v.kind() != ValueKind::kLongValue) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Where a row lives: its home slot and, for a moved row, the moved copy.
struct TableWriter::Located {
  // The id callers and indexes know. It equals `at` unless the row was moved.
  RowId home;
  RowId at;          // the slot holding the row's bytes
  bool moved = false;
  std::vector<Value> values;
};

// The allocator is only passed on to pages_. indexes may be null, which CheckWritable allows only
// for a table without real indexes.
TableWriter::TableWriter(Pager* writes, PageAllocator* allocator, TableDef* def,
                         IndexMaintainer* indexes)
    : writes_(writes), def_(def), indexes_(indexes),
      pages_(writes, allocator, def) {}

std::string TableWriter::Where(RowId id) const {
  return writes_->path() + ": table '" + def_->name + "' " + id.ToString();
}

// Changing rows without a maintainer would leave index entries that no longer match them, so an
// indexed table is refused before anything is written. The message names the first logical index
// that uses real index 0, or "#0" when none does.
Status TableWriter::CheckWritable() const {
  if (def_->real_indexes.empty() || indexes_ != nullptr) return Status::Ok();
  std::string index = "#0";
  for (const LogicalIndexDef& l : def_->indexes) {
    if (l.real_index == 0) {
      index = l.name;
      break;
    }
  }
  return Status::NotSupported(writes_->path() + ": table '" + def_->name + "' index '" + index +
                              "': index maintenance not available");
}

// Follows overflow pointers from the home slot to the row's bytes and decodes them. Each stop
// passes the same tests of page, owner, slot and deletion, so a bad pointer cannot lead into
// another table's page.
Status TableWriter::Locate(RowId id, Located* out) {
  out->home = out->at = id;
  out->moved = false;
  PageRef page;
  for (int hop = 0;; ++hop) {
    if (out->at.page >= writes_->page_count()) {
      return Status::NotFound(Where(id) + ": no such page");
    }
    PLATFORM_RETURN_IF_ERROR(writes_->ReadPage(out->at.page, &page));
    if (page->type() != kPageTypeData || DataPageOwner(*page) != def_->page) {
      return Status::NotFound(Where(out->at) + " is not on a data page of this table");
    }
    if (out->at.row >= DataPageRowCount(*page)) return Status::NotFound(Where(out->at) + ": no such row");
    RowSlot slot;
    PLATFORM_RETURN_IF_ERROR(ReadRowSlot(*page, out->at.row, writes_->path(), &slot));
    if (slot.deleted) return Status::NotFound(Where(out->at) + " is a deleted row");
    // A moved copy may only be reached through its pointer. Taking its own id as a row would let a
    // delete remove the copy and leave the home slot pointing at nothing.
    if (hop == 0 && slot.moved_copy) {
      return Status::NotFound(Where(id) + " is a moved copy; use the row's original id");
    }
    if (!slot.overflow) {
      return DecodeRow(*def_, slot.bytes, writes_->path(), out->at, &out->values);
    }
    // The target replaces out->at, and the next round examines it. The hop number goes along so
    // that a chain of pointers can be stopped.
    if (!OverflowTarget(slot, hop, &out->at)) {
      return Status::Corrupt(Where(id) + ": overflow row pointer is invalid or loops");
    }
    out->moved = true;
  }
}

Status TableWriter::ReadRow(RowId id, std::vector<Value>* values) {
  Located where;
  PLATFORM_RETURN_IF_ERROR(Locate(id, &where));
  *values = std::move(where.values);
  return Status::Ok();
}

// Produces one field per column, left empty for nulls and for columns that are not long values.
// The dry run writes no page and gives fields of the final length filled with zeros, so EncodeRow
// can judge the row's size. The real run stores the values and gives their true fields.
Status TableWriter::EncodeLongValues(const std::vector<Value>& values,
                                     const std::vector<Value>* old, bool dry_run,
                                     std::vector<std::string>* fields) {
  fields->assign(def_->columns.size(), std::string());
  for (size_t i = 0; i < def_->columns.size() && i < values.size(); ++i) {
    const ColumnDef& c = def_->columns[i];
    const Value& v = values[i];
    if (!IsLongValueType(c.type) || v.is_null()) continue;
    const std::string what = "table '" + def_->name + "' column '" + c.name + "'";
    if (v.kind() == ValueKind::kLongValue) {
      // Two rows sharing one stored value would break when either is deleted, because its pages
      // are freed with the row. A reference is therefore accepted only if it equals the one this
      // row already has in the same column; an insert has no old row and refuses them all.
      bool same = old != nullptr && (*old)[i].kind() == ValueKind::kLongValue &&
                  (*old)[i].as_long_value().field == v.as_long_value().field;
      if (!same) {
        return Status::InvalidArgument(what + ": a long value reference can only keep the "
                                              "row's own stored value");
      }
      (*fields)[i] = StoredField(v.as_long_value());
      continue;
    }
    // A binary value goes from the caller's bytes, or from its source,
    // straight to its pages.
    std::string encoded;
    // For text this views `encoded`, which is declared outside the branch so that it lives until
    // the value is written.
    std::string_view bytes;
    LongValueSource* source = nullptr;
    if (c.type == ColumnType::kMemo) {
      if (v.kind() != ValueKind::kText) return Status::InvalidArgument(what + ": needs a text value");
      encoded = EncodeJetText(v.as_text());
      bytes = encoded;
    } else if (v.kind() == ValueKind::kBinarySource) {
      source = v.as_source();
    } else {
      if (v.kind() != ValueKind::kBinary) {
        return Status::InvalidArgument(what + ": needs a binary value");
      }
      bytes = v.as_bytes();
    }
    if (dry_run) {
      // The length limit is tested only in the dry run, so a real run must come after a dry run
      // over the same values. A source is asked for its size and not read here.
      const uint64_t length = source != nullptr ? source->size() : bytes.size();
      if (length > kMaxLongValueLength) {
        return Status::InvalidArgument(what + ": a long value of " + std::to_string(length) +
                                       " bytes exceeds the 1 GB a value may have");
      }
      (*fields)[i].assign(LongValueFieldBytes(length), '\0');
      continue;
    }
    if (source != nullptr) {
      PLATFORM_RETURN_IF_ERROR(
          WriteLongValue(&pages_, writes_->page_size(), source, what, &(*fields)[i]));
      continue;
    }
    PLATFORM_RETURN_IF_ERROR(
        WriteLongValue(&pages_, writes_->page_size(), bytes, what, &(*fields)[i]));
  }
  return Status::Ok();
}

Status TableWriter::StoreCounters() {
  // Only the counters on the definition's page are rewritten; the rest of the definition stays as
  // it is.
  uint8_t* page = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(def_->page, &page));
  StoreTableCounters(*def_, page);
  return Status::Ok();
}

Status TableWriter::Insert(std::vector<Value>* values, RowId* id) {
  PLATFORM_RETURN_IF_ERROR(CheckWritable());
  if (values->size() != def_->columns.size()) {
    return Status::InvalidArgument("table '" + def_->name + "': a row needs " +
                                   std::to_string(def_->columns.size()) + " values, not " +
                                   std::to_string(values->size()));
  }
  // The definition keeps the largest number handed out.
  uint32_t counter = def_->next_autonumber;
  for (size_t i = 0; i < def_->columns.size(); ++i) {
    const ColumnDef& c = def_->columns[i];
    if (!c.is_autonumber()) continue;
    // The number is written into the caller's values, which is how the caller learns it. With a
    // counter of 7, a null becomes 8. A given 20 raises the counter to 20, so the next null gets
    // 21, while a given 5 or a negative number is stored and leaves it alone.
    Value& v = (*values)[i];
    if (v.is_null()) {
      if (counter >= static_cast<uint32_t>(INT32_MAX)) {
        return Status::InvalidArgument("table '" + def_->name + "' column '" + c.name +
                                       "': the autonumber has run out of numbers");
      }
      v = Value::Int32(static_cast<int32_t>(++counter));
    } else if (v.kind() == ValueKind::kInt32 && v.as_int() > 0 &&
               static_cast<uint32_t>(v.as_int()) > counter) {
      counter = static_cast<uint32_t>(v.as_int());
    }
  }
  // Check every value before any page changes.
  std::vector<std::string> fields;
  std::string row;
  PLATFORM_RETURN_IF_ERROR(EncodeLongValues(*values, nullptr, true, &fields));
  PLATFORM_RETURN_IF_ERROR(EncodeRow(*def_, *values, fields, &row));
  // Every index is asked before the first page changes. What each check found is kept and handed
  // to InsertEntry later.
  std::vector<EntryCheck> checks(def_->real_indexes.size(), kNoEntryCheck);
  if (indexes_ != nullptr) {
    for (size_t i = 0; i < def_->real_indexes.size(); ++i) {
      PLATFORM_RETURN_IF_ERROR(
          indexes_->CheckEntry(*def_, def_->real_indexes[i], *values, nullptr, &checks[i]));
    }
  }

  // The values are now stored for real and the row is encoded again, since the first encoding
  // contains placeholder fields.
  if (StoresNewLongValues(*def_, *values)) {
    PLATFORM_RETURN_IF_ERROR(EncodeLongValues(*values, nullptr, false, &fields));
    PLATFORM_RETURN_IF_ERROR(EncodeRow(*def_, *values, fields, &row));
  }
  // The row goes in before its index entries because they need the id it receives here.
  PLATFORM_RETURN_IF_ERROR(pages_.AddTableRow(row, id));
  if (indexes_ != nullptr) {
    for (size_t i = 0; i < def_->real_indexes.size(); ++i) {
      PLATFORM_RETURN_IF_ERROR(
          indexes_->InsertEntry(*def_, def_->real_indexes[i], *values, *id, checks[i]));
    }
  }
  // Counted only after the row and all its entries are in place.
  ++def_->row_count;
  def_->next_autonumber = counter;
  return StoreCounters();
}

Status TableWriter::Update(RowId id, std::vector<Value>* values) {
  PLATFORM_RETURN_IF_ERROR(CheckWritable());
  if (values->size() != def_->columns.size()) {
    return Status::InvalidArgument(Where(id) + ": a row needs " +
                                   std::to_string(def_->columns.size()) + " values, not " +
                                   std::to_string(values->size()));
  }
  Located where;
  // Besides finding the row, this yields its old values, which are needed to remove index entries,
  // free long values and recognize kept ones.
  PLATFORM_RETURN_IF_ERROR(Locate(id, &where));
  std::vector<std::string> fields;
  std::string row;
  PLATFORM_RETURN_IF_ERROR(EncodeLongValues(*values, &where.values, true, &fields));
  PLATFORM_RETURN_IF_ERROR(EncodeRow(*def_, *values, fields, &row));
  // Indexes whose key columns keep their values are left alone.
  std::vector<const RealIndexDef*> changed;
  // One differing key column is enough, and the break keeps an index from being listed twice.
  // IndexColumn::column is used here as a position in the values.
  for (const RealIndexDef& index : def_->real_indexes) {
    for (const IndexColumn& c : index.columns) {
      if (!SameValue(where.values[c.column], (*values)[c.column])) {
        changed.push_back(&index);
        break;
      }
    }
  }
  std::vector<EntryCheck> checks(changed.size(), kNoEntryCheck);
  if (indexes_ != nullptr) {
    // All checks come before the first removal, so a refusal by the second index finds the first
    // one still complete.
    for (size_t i = 0; i < changed.size(); ++i) {
      PLATFORM_RETURN_IF_ERROR(indexes_->CheckEntry(*def_, *changed[i], *values, &id, &checks[i]));
    }
    for (const RealIndexDef* index : changed) {
      PLATFORM_RETURN_IF_ERROR(indexes_->DeleteEntry(*def_, *index, where.values, id));
    }
  }
  // Old long values that the new row does not keep.
  for (size_t i = 0; i < def_->columns.size(); ++i) {
    const Value& old = where.values[i];
    if (old.kind() != ValueKind::kLongValue) continue;
    const Value& now = (*values)[i];
    // The same comparison EncodeLongValues uses to accept a reference, so a value it accepts as
    // kept is not freed here. Setting a column to null frees its old value.
    bool kept = now.kind() == ValueKind::kLongValue &&
                now.as_long_value().field == old.as_long_value().field;
    if (!kept) {
      PLATFORM_RETURN_IF_ERROR(FreeLongValue(&pages_, writes_, old.as_long_value(),
                                             "table '" + def_->name + "' column '" +
                                                 def_->columns[i].name + "'"));
    }
  }
  if (StoresNewLongValues(*def_, *values)) {
    PLATFORM_RETURN_IF_ERROR(EncodeLongValues(*values, &where.values, false, &fields));
    PLATFORM_RETURN_IF_ERROR(EncodeRow(*def_, *values, fields, &row));
  }
  // The old copy goes first, and the row is then tried on its home page again, so a moved row that
  // has become small enough returns there.
  if (where.moved) PLATFORM_RETURN_IF_ERROR(pages_.DeleteRow(where.at));
  bool fitted = false;
  // State 0 marks an ordinary row, which also ends the slot's role as a pointer if it was one.
  PLATFORM_RETURN_IF_ERROR(pages_.ReplaceRow(id, row, 0, &fitted));
  if (!fitted) {
    // The home page keeps a pointer; the row goes elsewhere as a moved copy.
    RowId moved;
    // The home page has just turned the row down, so it is excluded. The copy is stored before the
    // pointer because the pointer needs its id.
    PLATFORM_RETURN_IF_ERROR(pages_.AddMovedRow(row, id.page, &moved));
    PLATFORM_RETURN_IF_ERROR(pages_.ReplaceRow(id, PointerRow(moved), kRowFlagOverflow, &fitted));
    if (!fitted) return Status::Corrupt(Where(id) + ": no room for the overflow pointer");
  }
  if (indexes_ != nullptr) {
    // Entries name the home id even when the row has just moved, which is why a move alone needs
    // no index change.
    for (size_t i = 0; i < changed.size(); ++i) {
      PLATFORM_RETURN_IF_ERROR(indexes_->InsertEntry(*def_, *changed[i], *values, id, checks[i]));
    }
  }
  // Unlike Insert, an update hands out no numbers; it only raises the counter when a larger one
  // was given. The definition page is written only in that case, as the row count has not changed.
  uint32_t counter = def_->next_autonumber;
  for (size_t i = 0; i < def_->columns.size(); ++i) {
    const Value& v = (*values)[i];
    if (def_->columns[i].is_autonumber() && v.kind() == ValueKind::kInt32 && v.as_int() > 0 &&
        static_cast<uint32_t>(v.as_int()) > counter) {
      counter = static_cast<uint32_t>(v.as_int());
    }
  }
  if (counter != def_->next_autonumber) {
    def_->next_autonumber = counter;
    return StoreCounters();
  }
  return Status::Ok();
}

Status TableWriter::Delete(RowId id) {
  PLATFORM_RETURN_IF_ERROR(CheckWritable());
  Located where;
  PLATFORM_RETURN_IF_ERROR(Locate(id, &where));
  // Entries and long values are removed using the old values decoded by Locate, so this no longer
  // depends on the row's bytes.
  if (indexes_ != nullptr) {
    for (const RealIndexDef& index : def_->real_indexes) {
      PLATFORM_RETURN_IF_ERROR(indexes_->DeleteEntry(*def_, index, where.values, id));
    }
  }
  for (size_t i = 0; i < def_->columns.size(); ++i) {
    const Value& old = where.values[i];
    if (old.kind() != ValueKind::kLongValue) continue;
    PLATFORM_RETURN_IF_ERROR(FreeLongValue(&pages_, writes_, old.as_long_value(),
                                           "table '" + def_->name + "' column '" +
                                               def_->columns[i].name + "'"));
  }
  // A moved row occupies two slots, and both must go; the home slot then holds only the pointer.
  if (where.moved) PLATFORM_RETURN_IF_ERROR(pages_.DeleteRow(where.at));
  PLATFORM_RETURN_IF_ERROR(pages_.DeleteRow(id));
  // A stored count of 0 stays 0 instead of wrapping to a huge number. The autonumber is not
  // lowered, so a deleted row's number is not handed out again.
  if (def_->row_count > 0) --def_->row_count;
  return StoreCounters();
}

}  // namespace jet
