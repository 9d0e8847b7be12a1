// Index maintenance over the write transaction.
#include "jet/index/index_writer.h"

#include "jet/index/index_reader.h"

namespace jet {

using platform::Status;

namespace {

// Row of a key value for messages.
std::string Describe(const Value& v) {
  if (v.is_null()) return "NULL";
  switch (v.kind()) {
    case ValueKind::kText: {
      std::string quoted(1, '\'');
      quoted.append(v.as_text());
      quoted.push_back('\'');
      return quoted;
    }
    case ValueKind::kBool: return v.as_bool() ? "Yes" : "No";
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32:
    case ValueKind::kCurrency: return std::to_string(v.as_int());
    case ValueKind::kFloat:
    case ValueKind::kDouble:
    case ValueKind::kDateTime: return std::to_string(v.as_double());
    // Other kinds are shown by their length alone, which keeps raw bytes out of messages: 16 bytes
    // give "(16 bytes)".
    default: {
      std::string size(1, '(');
      size.append(std::to_string(v.as_bytes().size())).append(" bytes)");
      return size;
    }
  }
}

}  // namespace

// Columns appear in index order, not table order, as in "City='Rome', Zip=12".
std::string DescribeIndexKey(const TableDef& def, const RealIndexDef& index,
                             const std::vector<Value>& row) {
  std::string s;
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    const IndexColumn& c = index.columns[i];
    if (i > 0) s.append(", ");
    s.append(def.columns[c.column].name).append("=");
    // A row may hold fewer values than the table has columns; the missing one is shown as "?" and
    // not read past the end.
    s.append(c.column < row.size() ? Describe(row[c.column]) : std::string("?"));
  }
  return s;
}

namespace {

// The outer quotes are closed around both names, giving 'PK' of table 'Orders'. IndexTree puts
// "index " in front of it in its messages.
std::string TreeName(const TableDef& def, const std::string& index) {
  std::string s(1, '\'');
  s.append(index).append("' of table '").append(def.name).push_back('\'');
  return s;
}

}  // namespace

TransactionIndexStore::TransactionIndexStore(Pager* writes, PageAllocator* allocator)
    : writes_(writes), allocator_(allocator) {}

// Page numbers come from links stored in pages, so a damaged link has to be caught before the
// pager is asked. With a page count of 10, numbers 1 to 9 pass; 0 is the links' mark for no page.
Status TransactionIndexStore::CheckInFile(std::uint32_t page_number) const {
  if (page_number == 0 || page_number >= writes_->page_count()) {
    return Status::Corrupt(writes_->path() + ": index page " + std::to_string(page_number) +
                           " lies outside the file");
  }
  return Status::Ok();
}

Status TransactionIndexStore::View(std::uint32_t page_number, std::span<const std::uint8_t>* out,
                                   std::uint64_t* version) {
  PLATFORM_RETURN_IF_ERROR(CheckInFile(page_number));
  return writes_->ViewPage(page_number, &viewed_, out, version);
}

// The version handed out already stands for the changed bytes, so a caller must make its change
// after this call and before anyone views the page under that version.
Status TransactionIndexStore::Modify(std::uint32_t page_number, std::span<std::uint8_t>* out,
                                     std::uint64_t* version) {
  PLATFORM_RETURN_IF_ERROR(CheckInFile(page_number));
  std::uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(page_number, &data, version));
  *out = std::span<std::uint8_t>(data, kIndexPageSize);
  return Status::Ok();
}

Status TransactionIndexStore::Read(std::uint32_t page_number, IndexPage* out) {
  PLATFORM_RETURN_IF_ERROR(CheckInFile(page_number));
  PageRef page;
  PLATFORM_RETURN_IF_ERROR(writes_->ReadPage(page_number, &page));
  Status st = DecodeIndexPage(page_number, page->bytes, out);
  // Decoding knows only the page number, so the file's path is added to its error here.
  return st.ok() ? st : st.WithContext(writes_->path());
}

Status TransactionIndexStore::Write(const IndexPage& page) {
  // Encode first: a page that does not fit leaves the file untouched.
  std::vector<std::uint8_t> bytes(kIndexPageSize);
  // The NoSpace this can return is what makes IndexTree::Put split the page.
  PLATFORM_RETURN_IF_ERROR(EncodeIndexPage(page, bytes));
  std::uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(page.page_number, &data));
  std::copy(bytes.begin(), bytes.end(), data);
  return Status::Ok();
}

Status TransactionIndexStore::Allocate(std::uint32_t* page_number) {
  // The new page's bytes aren't used here: the tree fills the page later through Write, by its
  // number.
  std::uint8_t* data = nullptr;
  return allocator_->Allocate(page_number, &data);
}

Status TransactionIndexStore::Release(std::uint32_t page_number) {
  return allocator_->Release(page_number);
}

std::string IndexNameOf(const TableDef& def, const RealIndexDef& index) {
  // More than one logical index may share a real index, and the first in the table's list gives
  // the name. With none, real index 3 is called "#3".
  for (const LogicalIndexDef& l : def.indexes) {
    if (l.real_index == index.number) return l.name;
  }
  std::string numbered(1, '#');
  numbered.append(std::to_string(index.number));
  return numbered;
}

// Trees are made anew for each operation, so the cache has to live outside them for opened pages
// to be reused from one to the next.
IndexWriter::IndexWriter(Pager* writes, PageAllocator* allocator, IndexPageCache* pages)
    : writes_(writes), allocator_(allocator), pages_(pages != nullptr ? pages : &own_pages_) {}

// Computes the row's key and whether the index holds an entry for it at all. The index's fallback
// is asked only when the key can't be built because it is not supported; other errors are returned
// at once.
Status IndexWriter::KeyOf(const TableDef& def, const RealIndexDef& index,
                          const std::vector<Value>& row, std::string* name, KeyBytes* key,
                          bool* skip, bool* all_null) {
  *name = IndexNameOf(def, index);
  key->clear();
  *all_null = true;
  for (const IndexColumn& c : index.columns) {
    // A column beyond the end of the row counts as null.
    if (c.column < row.size() && !row[c.column].is_null()) *all_null = false;
  }
  *skip = *all_null && index.ignores_nulls();
  Status st = RowIndexKey(def, index, *name, row, key);
  if (!st.ok() && st.code() == platform::StatusCode::kNotSupported && fallback_ != nullptr) {
    // A row the index holds no entry for needs no key.
    if (*skip) return Status::Ok();
    bool found = false;
    // The failed attempt may have left part of a key behind. It is cleared again when the fallback
    // finds nothing, and the first error is then the one returned.
    key->clear();
    Status given = fallback_->KeyFor(def, index, key, &found);
    if (!given.ok()) return given.WithContext(writes_->path());
    if (found) return Status::Ok();
    key->clear();
  }
  if (!st.ok()) return st.WithContext(writes_->path());
  return Status::Ok();
}

Status IndexWriter::CheckEntry(const TableDef& def, const RealIndexDef& index,
                               const std::vector<Value>& row, const RowId* replacing,
                               EntryCheck* check) {
  *check = kNoEntryCheck;
  // Slots are addressed by index number, so number 3 needs a size of 4. Adding a std::size_t keeps
  // the sum from wrapping in a narrower type. The reference is taken only afterwards, because
  // resizing may move the slots.
  if (checked_.size() <= index.number) checked_.resize(index.number + std::size_t{1});
  CheckedKey& checked = checked_[index.number];
  // Cleared before the key is computed, so a failure in KeyOf leaves no slot that an earlier check
  // number could still match.
  checked.check = kNoEntryCheck;
  std::string& name = checked.name;
  KeyBytes& key = checked.key;
  bool all_null = false;
  PLATFORM_RETURN_IF_ERROR(KeyOf(def, index, row, &name, &key, &checked.skip, &all_null));
  // Each check gets a new number. A second check on the same index overwrites the slot, so the
  // first number no longer matches and ChangeEntry computes that row's key again.
  checked.check = ++last_check_;
  *check = checked.check;
  // Keys made up only of nulls are exempt from uniqueness: (NULL, NULL) may occur twice, while a
  // second (1, NULL) is looked up and refused. The check number is already handed out, so the
  // insert can still reuse the key.
  if (checked.skip || all_null || !index.is_unique()) return Status::Ok();
  // The row pointer no entry has: page 0 holds no rows.
  RowPointer except{};
  // A row being replaced may keep its key, so its own present entry must not count as a conflict.
  if (replacing != nullptr) except = RowPointer{replacing->page, static_cast<std::uint8_t>(replacing->row)};
  TransactionIndexStore store(writes_, allocator_);
  IndexTree tree(&store, index.root_page, name, pages_);
  bool found = false;
  RowPointer other;
  PLATFORM_RETURN_IF_ERROR(tree.FindKey(key, except, &found, &other));
  if (!found) return Status::Ok();
  std::string message = writes_->path();
  message.append(": table '").append(def.name).append("' index '").append(name);
  message.append("': the key (").append(DescribeIndexKey(def, index, row));
  message.append(") is already taken by the row at page ").append(std::to_string(other.page));
  message.append(" row ").append(std::to_string(other.row));
  return Status::AlreadyExists(message);
}

Status IndexWriter::ChangeEntry(const TableDef& def, const RealIndexDef& index,
                                const std::vector<Value>& row, RowId id, EntryChange change,
                                EntryCheck check) {
  std::string name;
  IndexEntry entry;
  bool skip = false;
  CheckedKey* checked = index.number < checked_.size() ? &checked_[index.number] : nullptr;
  // Removal never takes the kept key, since that one may belong to the new values of the row while
  // the entry to remove was built from the old ones.
  if (change == EntryChange::kInsert && check != kNoEntryCheck && checked != nullptr &&
      checked->check == check) {
    // The key CheckEntry computed for this very row in this operation.
    checked->check = kNoEntryCheck;
    // Swapping takes the strings without copying them. The slot is left without its key, which is
    // why its check number was cleared first: it can be used once.
    name.swap(checked->name);
    entry.key.swap(checked->key);
    skip = checked->skip;
  } else {
    bool all_null = false;
    PLATFORM_RETURN_IF_ERROR(KeyOf(def, index, row, &name, &entry.key, &skip, &all_null));
  }
  // Holds for removal as well: no entry was made for such a row, and looking for one would be
  // reported as corruption.
  if (skip) return Status::Ok();
  entry.row = RowPointer{id.page, static_cast<std::uint8_t>(id.row)};
  TransactionIndexStore store(writes_, allocator_);
  IndexTree tree(&store, index.root_page, TreeName(def, name), pages_);
  return change == EntryChange::kInsert ? tree.Insert(entry) : tree.Remove(entry);
}

Status IndexWriter::InsertEntry(const TableDef& def, const RealIndexDef& index,
                                const std::vector<Value>& row, RowId id, EntryCheck check) {
  // The writer asked CheckEntry before any page changed, and nothing since
  // has added to this tree: the key is free.
  return ChangeEntry(def, index, row, id, EntryChange::kInsert, check);
}

// The key is computed from row, so row must hold the values the entry was added with, not the new
// ones.
Status IndexWriter::DeleteEntry(const TableDef& def, const RealIndexDef& index,
                                const std::vector<Value>& row, RowId id) {
  return ChangeEntry(def, index, row, id, EntryChange::kRemove, kNoEntryCheck);
}

}  // namespace jet
