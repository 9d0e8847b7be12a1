// The log of a merge: lines appended to the file that the command line's
// <log> tag names (platform::GetMessageOptions().log_path), in the form of
// the message lines there ("<UTC time> <title>: <text>"). Nothing is shown
// to the user; without a log path nothing happens.
//
// The ceramic operations note here the statements and commits that failed,
// which they otherwise treat as queries without rows or as writes that did
// not happen; the restore task writes its summary line here.
#pragma once

#include <string>

namespace db {
class CADODataBase;
class CADORecordset;
}  // namespace db

namespace ceramic {

// Appends "<UTC time> <title>: <text>" to the log. A log that cannot be
// written is skipped.
void AppendLogLine(const std::string& text);

// "statement failed: <statement>: <the database's error text>".
void LogFailedStatement(const db::CADODataBase& database, const std::string& statement);
// "commit failed: <the recordset's error text>".
void LogFailedCommit(const db::CADORecordset& recordset);

}  // namespace ceramic
