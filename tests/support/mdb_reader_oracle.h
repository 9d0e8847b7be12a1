// The npm package mdb-reader as a test oracle: an independent reader of the
// files the engine writes. tests/support/mdb_reader_rows.mjs prints the rows
// as mdb-reader reads them; EngineRows prints our engine's reading in the
// same form, so the two compare line for line.
//
// mdb-reader is looked for in $LIBUPDATER_MDB_READER_DIR, else in the folder
// the build was configured with (LIBUPDATER_MDB_READER_DIR, by default
// <build>/mdb-reader), where `npm install mdb-reader` ran. Without node or
// the package the tests that need it skip, saying so; with
// LIBUPDATER_REQUIRE_ORACLES=1 (set by CI) they fail instead.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "jet/value/value.h"

namespace oracle_test {

// Table name -> its rows, each one line (the form of mdb_reader_rows.mjs),
// sorted.
using TableRows = std::map<std::string, std::vector<std::string>>;

// Why mdb-reader cannot run here; empty when it can.
std::string MdbReaderMissing();
// Whether a missing oracle fails the tests (LIBUPDATER_REQUIRE_ORACLES=1).
bool OraclesRequired();

// The rows of `table` (every user table when empty) as mdb-reader reads
// them. False with *error (mdb-reader's message) when it cannot read them.
bool MdbReaderRows(const std::string& path, const std::string& table, const std::string& password,
                   TableRows* out, std::string* error);

// The same through our engine (user tables, long values loaded).
bool EngineRows(const std::string& path, const std::string& table, const std::string& password,
                TableRows* out, std::string* error);

// A value in the form of mdb_reader_rows.mjs (Memo and OLE loaded).
std::string ValueForm(const jet::Value& v);

}  // namespace oracle_test

// Skips the test (fails it where oracles are required) without mdb-reader.
#define ORACLE_TEST_REQUIRE_MDB_READER()                                    \
  do {                                                                      \
    const std::string missing_ = ::oracle_test::MdbReaderMissing();         \
    if (!missing_.empty()) {                                                \
      if (::oracle_test::OraclesRequired()) FAIL() << missing_;             \
      GTEST_SKIP() << missing_ << ": skipping the mdb-reader comparison";   \
    }                                                                       \
  } while (0)
