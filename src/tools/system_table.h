// Reading the engine's system tables (MSysObjects, MSysQueries) row by row.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jet/database.h"
#include "platform/status.h"

namespace tools {

// One row of a system table: its definition, the positions of the columns
// asked for (the required ones first, then the optional ones, -1 for an
// optional column the table lacks) and the row's values. Setting *stop ends
// the scan after this row.
using SystemRowVisit = std::function<platform::Status(
    const jet::TableDef& def, const std::vector<int>& at, const std::vector<jet::Value>& values,
    bool* stop)>;

// Visits each row of table, read with its memo values. Fails Corrupt when the
// table lacks a required column; stops at the first error visit returns.
platform::Status ScanSystemTable(jet::Database& db, const std::string& table,
                                 const std::vector<std::string>& required,
                                 const std::vector<std::string>& optional,
                                 const SystemRowVisit& visit);

}  // namespace tools
