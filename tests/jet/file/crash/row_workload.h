// The row workload of the engine's kill test: row n of a two-text-column
// table is a = "crash <n>", b = a filler whose length varies with n. A table
// with a third column (Long Integer, the indexed variant) gets CrashId(n)
// there: distinct numbers in no order, so index inserts land all over the
// tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"

namespace jet_crash {

std::vector<jet::Value> CrashRow(uint32_t n, size_t columns = 2);
int32_t CrashId(uint32_t n);

// The numbers n of the workload's rows in the table, sorted. *other_rows
// (when given) receives how many rows are not the workload's. Corrupt when
// a workload row's second column is not the filler of its number, or its
// third (when there is one) not its CrashId.
platform::Status ReadCrashRows(jet::Database* db, const std::string& table,
                               std::vector<uint32_t>* numbers, size_t* other_rows);

}  // namespace jet_crash
