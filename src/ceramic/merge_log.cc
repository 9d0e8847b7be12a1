/*
 * Builds the log lines for failed statements and commits. The error text is taken from the
 * database object at the call, so log before using that object again.
 */
#include "ceramic/merge_log.h"

#include "db/ado_database.h"
#include "db/ado_recordset.h"
#include "platform/message_box.h"

namespace ceramic {

void AppendLogLine(const std::string& text) { platform::LogLine(text); }

void LogFailedStatement(const db::CADODataBase& database, const std::string& statement) {
  AppendLogLine("statement failed: " + statement + ": " + database.GetLastErrorText());
}

void LogFailedCommit(const db::CADORecordset& recordset) {
  AppendLogLine("commit failed: " + recordset.GetLastErrorText());
}

}  // namespace ceramic
