// Fuzz target for the SQL front end. Any bytes: no crash, no hang, and every
// error points inside the statement. A statement that parses must print and
// parse back to an equal tree, and print the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sql/parameters.h"
#include "sql/parser.h"
#include "sql/printer.h"
#include "sql/splitter.h"
#include "sql/token.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ParseOne(std::string_view text) {
  sql::Statement statement;
  sql::StatementFault fault;
  platform::Status status = sql::ParseStatement(text, &statement, &fault);
  if (!status.ok()) {
    Check(fault.position <= text.size());
    const std::string& message = status.message();
    Check(!message.empty());
    for (size_t i = 0; i < message.size();) {
      size_t n = sql::Utf8CharLength(message, i);
      Check(n != 0 && message[i] != '\0');
      i += n;
    }
    return;
  }
  std::string printed = sql::ToSql(statement);
  sql::Statement again;
  Check(sql::ParseStatement(printed, &again).ok());
  Check(again == statement);
  Check(sql::ToSql(again) == printed);
  sql::ParameterValues values(statement.parameter_count);
  for (size_t i = 0; i < statement.parameter_count; ++i) {
    Check(values.Bind(i, sql::Datum::Integer(static_cast<int64_t>(i))).ok());
  }
  Check(values.CheckComplete().ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  ParseOne(script);
  for (const sql::ScriptPiece& piece : sql::SplitStatements(script)) {
    Check(piece.offset + piece.text.size() <= script.size());
    ParseOne(piece.text);
  }
  return 0;
}
