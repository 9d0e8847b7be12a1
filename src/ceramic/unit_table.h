// The operations on table `unit` of a library of the open-library table
// (db/library_table.h), addressed by its position dbIndex, which becomes
// the current library. A position without a library gives 0 and touches
// nothing. Each operation opens and closes its own recordsets. A statement
// that cannot be run behaves as a query without rows; the database layer
// reports it, and failed inserts and commits are logged (merge_log.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ceramic/unit_record.h"

namespace ceramic {

inline constexpr char kSelectUnitById[] = "select * from unit where id=%d";
inline constexpr char kProbeUnitId[] = "select id from unit where id=%d";
inline constexpr char kListUnitIds[] = "select id from unit";
// The smallest id InsertUnit gives a unit whose id is 0.
inline constexpr int kFirstNewUnitId = 600;

// Reads the first row of statement into record (binary columns saved to
// files): 1, or 0 (record untouched) when there is no row. A binary column
// that could not be saved is named in *failure (ReadUnitRecord).
int LoadFirstUnit(int dbIndex, const std::string& statement, UnitRecord& record,
                  std::string* failure = nullptr);

// Appends one record per row of statement, each starting from the defaults.
// Returns the array's size afterwards (0 when empty, or when there is no
// library at dbIndex).
int LoadUnitList(int dbIndex, const std::string& statement, UnitRecordArray& array);

// Appends the id column of every row of statement, in the order of the
// rows: what LoadUnitList gives the merge (records of defaults holding only
// their id) at four bytes a unit. Returns the number of ids afterwards (0
// when there is no library at dbIndex).
int LoadUnitIds(int dbIndex, const std::string& statement, std::vector<int32_t>& ids);

// Rewrites the row whose id is record.id with WriteUnitRecord; nothing when
// there is none. Returns record.id (0 for a position without a library);
// *written (when given) tells whether a row was rewritten, and *failure
// (when given) why not.
int UpdateUnit(int dbIndex, const UnitRecord& record, bool* written = nullptr,
               std::string* failure = nullptr);

// Adds record as a new row. The id: for 0, the larger of 600 and the
// table's largest id plus 1; a free id stays; a taken id becomes the largest
// id plus 1. It is stored in record.id before the insert runs. The insert
// names the nineteen value columns (reals with six decimals, texts as
// literals, an empty text as ''); then the binary columns viewfile, texfile
// and modfile are loaded from their files where these exist. When a file
// cannot be loaded or that commit fails, the inserted row is deleted again:
// a unit is added whole or not at all. Returns the id, -1 when the unit was
// not added (or no id fits; *failure, when given, says why), 0 for a
// position without a library.
int InsertUnit(int dbIndex, UnitRecord& record, std::string* failure = nullptr);

// The insert statement InsertUnit runs for record under id.
std::string UnitInsertStatement(const UnitRecord& record, int32_t id);

}  // namespace ceramic
