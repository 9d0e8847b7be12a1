// Row decoding: the bytes of one stored row to column values.
//
// A Jet 4 row (the bytes of its row slot):
//
//   offset        size    meaning
//   0             2       number of columns stored in the row (columns added
//                         later are missing from older rows and read as null)
//   2             ...     fixed area: each fixed column at its fixed offset
//   ...           ...     variable column data, first to last
//   ...           2       end of the variable data (offset from row start)
//   ...           2*v     start offsets of the variable columns, last first
//   end-m-2       2       v, the number of variable columns stored
//   end-m         m       null mask, m = (columns + 7) / 8; bit k (low bit
//                         first) set = column with null bit k is not null;
//                         for Yes/No columns the bit is the value
//
// The end marker, offset table and v are absent when the table has no
// variable columns. Variable column k spans [offset k, offset k+1), the last
// one ends at the end marker.
#pragma once

#include <string>
#include <vector>

#include "jet/file/byte_order.h"
#include "jet/table/row_id.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

// Decodes `row` of table `def` into values[i] for every column i of
// def.columns (resized to fit; reused strings keep their capacity). Memo
// and OLE columns yield kLongValue references (inline bytes copied). where
// names the file, table and row in messages. Corrupt when an offset or
// length falls outside the row.
platform::Status DecodeRow(const TableDef& def, Bytes row, const std::string& path, RowId where,
                           std::vector<Value>* values);

}  // namespace jet
