#include "jet/table/table_cursor.h"

#include "jet/table/data_page.h"
#include "jet/table/row_source.h"

namespace jet {

using platform::Status;

TableCursor::TableCursor(RowSource* rows, std::shared_ptr<const TableDef> def, UsageMap map,
                         const ReadOptions& options)
    : rows_(rows), def_(std::move(def)), map_(std::move(map)), options_(options) {}

Status TableCursor::Next(bool* has_row) {
  *has_row = false;
  Pager* pager = rows_->pager();
  while (!finished_) {
    if (!page_ || next_row_ >= row_count_) {
      // Next data page of this table in the usage map.
      PageNumber number = 0;
      Status status;
      if (!map_.NextPage(pager, next_from_, &number, &status)) {
        finished_ = true;
        page_.reset();
        return status;
      }
      next_from_ = number + 1;
      PageRef page;
      Status s = pager->ReadPage(number, &page);
      if (!s.ok()) {
        finished_ = true;
        return s.WithContext("table '" + def_->name + "'");
      }
      // The map may name pages that no longer hold this table's rows.
      if (page->type() != kPageTypeData || DataPageOwner(*page) != def_->page) {
        page_.reset();
        continue;
      }
      page_ = std::move(page);
      next_row_ = 0;
      row_count_ = DataPageRowCount(*page_);
      continue;
    }
    uint16_t row = next_row_++;
    bool found = false;
    bool moved = false;
    Status s = rows_->DecodeSlot(*def_, *page_, row, true, options_, &values_, &found, &moved);
    if (!s.ok()) {
      finished_ = true;
      return s;
    }
    if (!found) continue;
    if (moved) ++moved_rows_;
    row_id_ = RowId{page_->number, row};
    *has_row = true;
    return Status::Ok();
  }
  return Status::Ok();
}

}  // namespace jet
