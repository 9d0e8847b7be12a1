// jetdb: inspects, queries, checks, creates, imports into, exports,
// converts and compacts Access 2000-2003 (Jet 4) databases, over our own
// engine. `jetdb --help` lists the commands and exit statuses, `jetdb
// COMMAND --help` a command's options: both come from kCommands below, the
// one list of commands.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "platform/code_page.h"
#include "platform/library_lock.h"
#include "platform/process.h"
#include "sql/engine_writer.h"
#include "sql/executor.h"
#include "sql/parser.h"
#include "sql/splitter.h"
#include "tools/ddl_writer.h"
#include "tools/export_format.h"
#include "tools/properties.h"
#include "tools/saved_queries.h"
#include "tools/schema_text.h"
#include "tools/sql_export.h"
#include "tools/import_progress.h"
#include "tools/sql_shell.h"
#include "tools/table_diff.h"
#include "tools/table_import.h"
#include "tools/terminal_lines.h"
#include "ui/terminal_face.h"
#ifdef JETDB_HAVE_SQLITE
#include "tools/sqlite_convert.h"
#endif

namespace {

using platform::Status;

// Besides printing the message this yields exit status 1, so a runner can leave with `return
// Fail(s)`. Usage errors found by hand do not come through here: they print their own text and
// return 2.
int Fail(const Status& s) {
  std::fprintf(stderr, "jetdb: %s\n", s.ToString().c_str());
  return 1;
}

// How long a writing command waits for a library updater to finish with
// its file.
constexpr std::chrono::milliseconds kWriterLockWait{2000};

// Takes the library updater's lock of the file a command writes. Only a
// lock another holds is an error: where the lock file cannot be made the
// command goes on and meets the reason itself.
Status LockForWriting(const std::string& file, platform::LibraryLock* lock) {
  // kBusy is passed on once the 2000 ms are over; every other failure becomes Ok, so Ok does not
  // prove that the lock is held. The caller must keep lock alive until its writing is done.
  Status s = lock->Acquire(file, kWriterLockWait);
  return s.code() == platform::StatusCode::kBusy ? s : Status::Ok();
}

// Options other than the password keep their defaults here. RunSql fills its own OpenOptions
// instead, because it has to choose whether the file is writable.
Status OpenDb(const std::string& file, const std::string& password,
              std::unique_ptr<jet::Database>* db) {
  jet::OpenOptions options;
  options.password = password;
  return jet::Database::Open(file, options, db);
}

// A file opened read-only and one of its tables.
struct FileTable {
  // The order of the members matters: they are destroyed from the last to the first, so the cursor
  // goes before the definition and the database goes last.
  std::unique_ptr<jet::Database> db;
  std::shared_ptr<const jet::TableDef> def;
  std::unique_ptr<jet::TableCursor> rows;  // set by OpenRows
};

Status OpenTable(const std::string& file, const std::string& password, const std::string& table,
                 FileTable* out) {
  // A failed open returns here, before out->db is used for the lookup. An unknown table name then
  // shows up as GetTable's status, which the runner prints.
  PLATFORM_RETURN_IF_ERROR(OpenDb(file, password, &out->db));
  return out->db->GetTable(table, &out->def);
}

// The read options are the caller's choice because they decide whether long values are fetched
// along with the rows: RunExport needs their contents, RunCount does not.
Status OpenRows(const std::string& file, const std::string& password, const std::string& table,
                jet::ReadOptions options, FileTable* out) {
  PLATFORM_RETURN_IF_ERROR(OpenTable(file, password, table, out));
  return out->db->OpenCursor(out->def, options, &out->rows);
}

// The one table named, or every user table when none is.
std::vector<std::string> TablesToShow(const jet::Database& db, const std::string& table) {
  // A name that was given is returned unchecked, so a misspelt one is reported by the GetTable
  // call in the caller's loop. The false leaves out system tables.
  return table.empty() ? db.TableNames(false) : std::vector{table};
}

// Standard output gathered in a string and written a block at a time, so a
// large export neither holds the whole text nor writes it row by row.
class OutputBlocks {
 public:
  // Callers append straight to this string, and its size is looked at when they call WriteIfFull.
  // The pointer stays good across writes, as the string is emptied and not replaced.
  std::string* text() { return &text_; }
  void WriteIfFull() {
    // The limit must be exceeded: 65,536 gathered bytes stay, 65,537 are written. Callers ask
    // after a complete row or statement, so a block ends on such a boundary and may be larger than
    // kBlockSize.
    if (text_.size() > kBlockSize) Write();
  }
  // Writes what is gathered and flushes standard output.
  void Finish() {
    // There is no destructor that writes, so a caller has to reach Finish on its success path and
    // on its failure path alike; otherwise the last partial block is lost.
    Write();
    std::fflush(stdout);
  }

 private:
  static constexpr size_t kBlockSize = 1u << 16;
  void Write() {
    // The length is passed explicitly, so zero bytes from raw binary columns go out like other
    // bytes instead of ending the text.
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    text_.clear();
  }
  std::string text_;
};

int RunTables(const std::string& file, const std::string& password, bool system) {
  std::unique_ptr<jet::Database> db;
  Status s = OpenDb(file, password, &db);
  if (!s.ok()) return Fail(s);
  for (const std::string& name : db->TableNames(system)) std::printf("%s\n", name.c_str());
  return 0;
}

int RunSchema(const std::string& file, const std::string& password, const std::string& table) {
  std::unique_ptr<jet::Database> db;
  Status s = OpenDb(file, password, &db);
  if (!s.ok()) return Fail(s);
  // The whole text is gathered before it is printed. If a later GetTable fails, standard output
  // stays empty and the error message stands alone.
  std::string out = tools::DatabaseSummary(*db);
  for (const std::string& name : TablesToShow(*db, table)) {
    std::shared_ptr<const jet::TableDef> def;
    s = db->GetTable(name, &def);
    if (!s.ok()) return Fail(s);
    out += "\n";
    out += tools::TableSchema(*def);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int RunSchemaDdl(const std::string& file, const std::string& password, const std::string& table,
                 tools::SqlDialect dialect) {
  std::unique_ptr<jet::Database> db;
  Status s = OpenDb(file, password, &db);
  if (!s.ok()) return Fail(s);
  std::vector<tools::Relationship> relationships;
  // Relationships are read once for the whole database, even when one table is asked for, because
  // MakeTableDdl takes the full list with each table it describes.
  s = tools::ReadRelationships(*db, &relationships);
  if (!s.ok()) return Fail(s);
  std::vector<tools::TableDdl> ddl;
  for (const std::string& name : TablesToShow(*db, table)) {
    std::shared_ptr<const jet::TableDef> def;
    s = db->GetTable(name, &def);
    if (!s.ok()) return Fail(s);
    ddl.push_back(tools::MakeTableDdl(*def, relationships, dialect));
  }
  // The script is made from the complete list after the loop, so a table that cannot be read ends
  // the command with no DDL printed.
  const std::string out = tools::DdlScript(ddl);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

int RunExportSql(const std::string& file, const std::string& password, const std::string& table,
                 tools::SqlDialect dialect) {
  FileTable source;
  Status s = OpenTable(file, password, table, &source);
  if (!s.ok()) return Fail(s);
  tools::SqlExportOptions options;
  options.dialect = dialect;
  OutputBlocks out;
  *out.text() = "BEGIN;\n";
  // ExportInserts hands over one statement at a time without its terminator, which is added here
  // along with the line end. Returning Ok tells it to go on; a failure while reading comes back in
  // s.
  s = tools::ExportInserts(*source.db, source.def, options, [&out](const std::string& statement) {
    *out.text() += statement;
    *out.text() += ";\n";
    out.WriteIfFull();
    return Status::Ok();
  });
  if (!s.ok()) {
    // No COMMIT: a script cut short by a read error changes nothing when run.
    out.Finish();
    return Fail(s);
  }
  *out.text() += "COMMIT;\n";
  out.Finish();
  return 0;
}

int RunConvert(const std::string& file, const std::string& out, const std::string& password) {
#ifdef JETDB_HAVE_SQLITE
  std::unique_ptr<jet::Database> db;
  Status s = OpenDb(file, password, &db);
  if (!s.ok()) return Fail(s);
  tools::ConvertStats stats;
  // The source has been opened by now, so a wrong password or a missing file ends the command
  // before the output database is asked for.
  s = tools::ConvertToSqlite(*db, out, &stats);
  if (!s.ok()) return Fail(s);
  std::printf("%s: %u tables, %llu rows -> %s\n", file.c_str(), stats.tables,
              static_cast<unsigned long long>(stats.rows), out.c_str());
  return 0;
#else
  (void)file;
  (void)password;
  // In a build without SQLite the command is still listed and parsed; running it ends here with
  // exit status 1, not with the usage status 2.
  return Fail(Status::NotSupported(out + ": this jetdb was built without SQLite"));
#endif
}

int RunExport(const std::string& file, const std::string& password, const std::string& table,
              const tools::ExportStyle& style) {
  FileTable source;
  // Long values are loaded with the rows because AppendRow prints their contents.
  Status s = OpenRows(file, password, table, jet::ReadOptions::LoadLongValues(), &source);
  if (!s.ok()) return Fail(s);
  OutputBlocks out;
  tools::AppendHeader(*source.def, style, out.text());
  bool row = false;
  // The loop ends in two ways: Next succeeds with row false at the end of the table, or it fails
  // and leaves its error in s. The test of s after the loop tells them apart.
  while ((s = source.rows->Next(&row)).ok() && row) {
    tools::AppendRow(*source.def, source.rows->values(), style, out.text());
    out.WriteIfFull();
  }
  // Finish comes before the status is looked at, so rows read before an error still reach standard
  // output, and the message and exit status 1 follow them.
  out.Finish();
  if (!s.ok()) return Fail(s);
  return 0;
}

int RunCount(const std::string& file, const std::string& password, const std::string& table) {
  FileTable source;
  // Counting does not look at the values, so long values are left unloaded and the work for them
  // is saved.
  Status s = OpenRows(file, password, table, jet::ReadOptions::KeepLongValues(), &source);
  if (!s.ok()) return Fail(s);
  uint64_t count = 0;
  bool row = false;
  while ((s = source.rows->Next(&row)).ok() && row) ++count;
  if (!s.ok()) return Fail(s);
  std::printf("%llu\n", static_cast<unsigned long long>(count));
  return 0;
}

// The statements of a script read from standard input.
std::vector<std::string> ScriptStatements(const std::string& script) {
  std::vector<std::string> out;
  // Without a semicolon in the script, each line is split by itself: "SELECT a FROM t" and "SELECT
  // b FROM t" on two lines are two statements. One semicolon anywhere, even inside a quoted text,
  // switches to splitting the whole script, so "SELECT a", a line break and "FROM t;" stay one
  // statement.
  if (script.find(';') == std::string::npos) {
    size_t start = 0;
    // The test is <= so that the last line is taken when no line break follows it. For a script of
    // 4 characters ending in a line break, start becomes 4, the rest is an empty line, and start =
    // 5 then ends the loop.
    while (start <= script.size()) {
      size_t end = script.find('\n', start);
      if (end == std::string::npos) end = script.size();
      const std::string line = script.substr(start, end - start);
      // A new string is built from the piece, so the result does not depend on line, which is gone
      // after this pass.
      for (const sql::ScriptPiece& piece : sql::SplitStatements(line)) out.emplace_back(piece.text);
      start = end + 1;
    }
    return out;
  }
  for (const sql::ScriptPiece& piece : sql::SplitStatements(script)) out.emplace_back(piece.text);
  return out;
}

// Declared ahead because the two functions call each other: RunSql starts the prompt when it has
// no statement, and the prompt calls RunSql for what is typed.
int RunSql(const std::string& file, const std::string& password,
           std::vector<std::string> statements, bool show_plan);

// `jetdb sql FILE` at a terminal: the prompt. Each statement and command
// opens the file for itself, so nothing is held between them (a restore may
// run while the prompt waits).
int RunSqlPrompt(const std::string& file, const std::string& password, bool show_plan) {
  std::printf("jetdb %s: %s (statements end with ';', .help for help)\n", JETDB_VERSION,
              file.c_str());
  tools::ShellActions actions;
  // The list passed on has one statement, so RunSql cannot start a second prompt. Its exit status
  // is dropped: a failed statement has printed its message, and the prompt goes on.
  actions.run = [&](const std::string& statement) {
    RunSql(file, password, {statement}, show_plan);
    std::fflush(stdout);
  };
  actions.tables = [&] {
    RunTables(file, password, false);
    std::fflush(stdout);
  };
  actions.schema = [&](const std::string& table) {
    RunSchema(file, password, table);
    std::fflush(stdout);
  };
  std::unique_ptr<tools::LineSource> lines = tools::TerminalLines(tools::DefaultHistoryFile());
  // The actions refer to this function's parameters, which is sound because the shell runs to its
  // end inside this call.
  return tools::RunSqlShell(lines.get(), actions, stdout);
}

int RunSql(const std::string& file, const std::string& password,
           std::vector<std::string> statements, bool show_plan) {
  // The terminal test comes before standard input is read. With no statement given and input
  // redirected or piped, the next branch reads a script to its end instead.
  if (statements.empty() && tools::StandardInputIsTerminal()) {
    return RunSqlPrompt(file, password, show_plan);
  }
  if (statements.empty()) {
    std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // A script is text of the system's code page; the program's text is UTF-8.
    statements = ScriptStatements(platform::SystemTextToUtf8(script));
  }
  // Only a script that changes something takes the writer lock.
  bool writes = false;
  // This first pass settles how the file is opened, before anything runs. One statement that is
  // not a SELECT is enough: for a SELECT followed by a DELETE, the lock is taken and the file is
  // opened writable for both.
  for (const std::string& text : statements) {
    sql::Statement statement;
    // Text that does not parse does not count as a change. It is parsed again in the main loop,
    // which reports the error at its place in the script.
    if (sql::ParseStatement(text, &statement).ok() &&
        std::get_if<sql::SelectStatement>(&statement.body) == nullptr) {
      writes = true;
    }
  }
  // Declared before db, so that the database is closed before the lock object is destroyed when
  // the function returns.
  platform::LibraryLock lock;
  if (writes) {
    Status locked = LockForWriting(file, &lock);
    if (!locked.ok()) return Fail(locked);
  }
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions options;
  options.password = password;
  // Opened for writing exactly when the writer lock was asked for, so the two decisions cannot
  // drift apart.
  options.writable = writes;
  Status s = jet::Database::Open(file, options, &db);
  if (!s.ok()) return Fail(s);
  // The writer and the executor get plain pointers to db, and the executor one to the writer. They
  // must stay declared in this order so that what they point to outlives them.
  sql::EngineWriter writer(db.get());
  sql::Executor executor(db.get(), &writer);
  tools::ExportStyle style;
  // Statements run in order, and the first failure ends the command; the ones after it are not
  // tried. Output of earlier SELECTs has been written by then.
  for (const std::string& text : statements) {
    sql::Statement statement;
    s = sql::ParseStatement(text, &statement);
    if (!s.ok()) return Fail(s);
    // The parsed form is used here just to choose between Query and Execute; both are given the
    // text itself.
    const auto* select = std::get_if<sql::SelectStatement>(&statement.body);
    if (select == nullptr) {
      sql::ChangeResult changed;
      s = executor.Execute(text, {}, &changed);
      if (!s.ok()) return Fail(s);
      // Plans go to standard error, so standard output holds nothing but rows and can be
      // redirected as data.
      if (show_plan) std::fprintf(stderr, "plan: %s\n", changed.plan.ToString().c_str());
      continue;
    }
    sql::QueryResult result;
    s = executor.Query(text, {}, &result);
    if (!s.ok()) return Fail(s);
    if (show_plan) {
      std::fprintf(stderr, "plan: %s, %llu page reads\n", result.plan.ToString().c_str(),
                   static_cast<unsigned long long>(result.page_reads));
    }
    // AppendHeader and AppendRow expect a table definition, so the result's columns are dressed up
    // as one. That way a SELECT is printed by the same code as an export, with ExportStyle's
    // defaults.
    jet::TableDef shape;
    shape.name = result.table->name;
    shape.columns = result.columns;
    std::string out;
    tools::AppendHeader(shape, style, &out);
    for (std::vector<jet::Value>& row : result.rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        // source_columns maps a result column to its column in the table. If result column 0 comes
        // from table column 3, source is 3, and that is the index LoadLongValue needs; a negative
        // source has no table column to load from and is left as it is.
        const int source = result.source_columns[i];
        if (source >= 0 && row[i].kind() == jet::ValueKind::kLongValue) {
          // A long value is replaced in its row just before that row is printed, so a value still
          // unloaded in a later row costs nothing until its turn comes.
          s = db->LoadLongValue(*result.table, static_cast<size_t>(source), &row[i]);
          if (!s.ok()) return Fail(s);
        }
      }
      tools::AppendRow(shape, row, style, &out);
      // The same 65,536-byte limit as in OutputBlocks. It bounds the formatted text, while the
      // rows themselves are already held in result.
      if (out.size() > (1u << 16)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    // Runs for an empty result too, so a SELECT without rows still prints its header. Flushing
    // here keeps the output of successive statements in order.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

// Pages owned by nothing are housekeeping (one note) unless strict; then
// each one the baseline did not leave unowned too is a problem.
int RunCheck(const std::string& file, const std::string& password, const std::string& baseline,
             bool strict) {
  jet::CheckOptions options;
  options.unowned_pages = strict ? jet::UnownedPages::kProblem : jet::UnownedPages::kNote;
  if (!baseline.empty()) {
    // Pages the earlier copy already left owned by nothing are only noted.
    std::unique_ptr<jet::Database> before;
    // The baseline is opened with the same password as the file. It is closed at the end of this
    // block, before the file to check is opened.
    Status s = OpenDb(baseline, password, &before);
    if (!s.ok()) return Fail(s);
    jet::CheckReport earlier;
    // The earlier copy is checked with default options and its report is not printed. Problems in
    // it do not affect the exit status; just its list of unowned pages is carried over.
    s = jet::CheckDatabase(before.get(), &earlier);
    if (!s.ok()) return Fail(s);
    options.accepted_unowned_pages = earlier.unowned_pages;
  }
  std::unique_ptr<jet::Database> db;
  Status s = OpenDb(file, password, &db);
  if (!s.ok()) return Fail(s);
  jet::CheckReport report;
  s = jet::CheckDatabase(db.get(), &report, options);
  if (!s.ok()) return Fail(s);
  std::string out = report.ToString();
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Problems give exit status 1 without a message on standard error, since the report has already
  // said what they are.
  return report.clean() ? 0 : 1;
}

int RunCreate(const std::string& file, const std::string& password) {
  platform::LibraryLock lock;
  // The lock goes by the file's name, so it can be asked for although the database does not exist
  // yet.
  Status s = LockForWriting(file, &lock);
  if (!s.ok()) return Fail(s);
  jet::CreateDatabaseOptions options;
  options.password = password;
  s = jet::CreateDatabase(file, options);
  if (!s.ok()) return Fail(s);
  return 0;
}

// The two branches differ: standard input replaces what is in data, a file is appended to it. The
// caller should pass an empty string.
Status ReadInput(const std::string& input, std::string* data) {
  if (input == "-") {
    data->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return Status::Ok();
  }
  std::FILE* f = std::fopen(input.c_str(), "rb");
  if (f == nullptr) return Status::NotFound(input + ": " + std::strerror(errno));
  char buf[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->append(buf, n);
  // fread returns 0 both at the end of the file and on an error, so the error flag has to be asked
  // for, and before fclose, after which f may not be used.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Status::IoError(input + ": read failed");
  return Status::Ok();
}

int RunImport(const std::string& file, const std::string& password, const std::string& table,
              const std::string& input, std::string format, const std::string& binary,
              bool create) {
  // Settled before the lock is taken, so a usage error returns 2 without touching the database.
  // Standard input as "-" has no extension and therefore needs --format.
  if (format.empty()) {
    auto ends_with = [&input](const char* suffix) {
      const size_t n = std::strlen(suffix);
      // The length test comes first because the subtraction would wrap for a name shorter than the
      // suffix. For "a.csv" and ".csv" it is 5 - 4, and the comparison starts at position 1.
      return input.size() >= n && input.compare(input.size() - n, n, suffix) == 0;
    };
    if (ends_with(".csv") || ends_with(".CSV")) {
      format = "csv";
    } else if (ends_with(".jsonl") || ends_with(".json") || ends_with(".ndjson")) {
      format = "jsonl";
    } else {
      std::fprintf(stderr, "jetdb: %s: say --format csv or --format jsonl\n", input.c_str());
      return 2;
    }
  }
  platform::LibraryLock lock;
  // Taken before the input is read, so while rows arrive on standard input the lock is already
  // held.
  Status s = LockForWriting(file, &lock);
  if (!s.ok()) return Fail(s);
  std::string data;
  s = ReadInput(input, &data);
  if (!s.ok()) return Fail(s);
  tools::ImportOptions options;
  options.format = format == "jsonl" ? tools::InputFormat::kJsonLines : tools::InputFormat::kCsv;
  options.binary_hex = binary == "hex";
  options.create = create;
  options.password = password;
  tools::ImportProgress progress(ui::StandardErrorIsTerminal(), stderr);
  // The callback refers to progress, which therefore has to live until ImportRows returns.
  options.progress = [&progress](uint64_t done, uint64_t total) { progress.Update(done, total); };
  tools::ImportStats stats;
  // This name serves the messages; the data has already been read under the original input.
  const std::string source = input == "-" ? "standard input" : input;
  s = tools::ImportRows(file, table, data, source, options, &stats);
  // Called on success and failure alike, before either message is printed.
  progress.Finish();
  if (!s.ok()) {
    std::fprintf(stderr, "jetdb: %s\njetdb: nothing imported\n", s.ToString().c_str());
    return 1;
  }
  std::printf("%s: %llu rows -> %s table '%s'\n", source.c_str(),
              static_cast<unsigned long long>(stats.rows), file.c_str(), table.c_str());
  return 0;
}

// Tables of both files: A's, then those only B has.
std::vector<std::string> TablesOfBoth(jet::Database* a, jet::Database* b) {
  std::vector<std::string> names = a->TableNames(false);
  for (const std::string& name : b->TableNames(false)) {
    std::shared_ptr<const jet::TableDef> def;
    // B's names are looked up through A and not compared as strings, so A's own lookup decides
    // what counts as the same table. With Orders and Items in A, and Items and Notes in B, the
    // result is Orders, Items, Notes.
    if (!a->GetTable(name, &def).ok()) names.push_back(name);
  }
  return names;
}

int RunDiff(const std::string& file_a, const std::string& file_b, const std::string& password,
            std::vector<std::string> tables, bool rows) {
  std::unique_ptr<jet::Database> a;
  std::unique_ptr<jet::Database> b;
  Status s = OpenDb(file_a, password, &a);
  if (!s.ok()) return Fail(s);
  s = OpenDb(file_b, password, &b);
  if (!s.ok()) return Fail(s);
  // Tables named on the command line are taken as they are, in the order given.
  if (tables.empty()) tables = TablesOfBoth(a.get(), b.get());
  bool differs = false;
  for (const std::string& table : tables) {
    tools::TableDiff diff;
    s = tools::DiffTable(a.get(), b.get(), table, rows, &diff);
    if (!s.ok()) return Fail(s);
    // A difference is remembered and the loop goes on, so the remaining tables are still compared
    // and printed.
    differs = differs || diff.differs();
    const std::string out = diff.ToString();
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fflush(stdout);
  // A difference and a failure both give 1; what tells them apart is the message that Fail puts on
  // standard error.
  return differs ? 1 : 0;
}

// Without dest the file is compacted onto itself: the copy is written and
// checked under a temporary name and only then takes the file's place.
int RunCompact(const std::string& source, std::string dest, const std::string& password,
               const std::string& sort_order) {
  jet::CompactOptions options;
  options.password = password;
  // The value is checked here because the option is declared without a list of allowed values.
  // Empty means that the option was not given and acts like "keep"; another word is a usage error
  // with status 2.
  if (sort_order == "general") {
    options.convert_to_general = true;
  } else if (!sort_order.empty() && sort_order != "keep") {
    std::fprintf(stderr, "jetdb: --sort-order takes 'general' or 'keep', not '%s'\n",
                 sort_order.c_str());
    return 2;
  }
  // This has to come before the lock, which is taken on the file to be written: the source itself
  // when compacting in place, otherwise the copy.
  if (dest.empty()) {
    dest = source;
    options.replace_destination = true;
  }
  platform::LibraryLock lock;
  Status s = LockForWriting(dest, &lock);
  if (!s.ok()) return Fail(s);
  jet::CompactStats stats;
  s = jet::CompactDatabase(source, dest, options, &stats);
  if (!s.ok()) return Fail(s);
  std::printf("%s: %llu bytes, %u tables, %llu rows -> %s: %llu bytes%s\n", source.c_str(),
              static_cast<unsigned long long>(stats.source_bytes), stats.tables,
              static_cast<unsigned long long>(stats.rows), dest.c_str(),
              static_cast<unsigned long long>(stats.dest_bytes),
              options.convert_to_general ? ", General sort order" : "");
  // Printed when keys were taken over unchanged, so the user learns that these were not computed
  // anew.
  if (stats.copied_keys > 0) {
    std::printf("%llu index keys copied from the source (sort order the engine cannot compute)\n",
                static_cast<unsigned long long>(stats.copied_keys));
  }
  return 0;
}

// ---- queries, props: what the catalog keeps besides tables ------------

int RunQueries(const std::string& file, const std::string& password, const std::string& name) {
  std::unique_ptr<jet::Database> db;
  Status s = OpenDb(file, password, &db);
  if (!s.ok()) return Fail(s);
  std::string out;
  // An empty name means the argument was left out and gives the list, one name to a line. With a
  // name, the SQL text gets the line end that it is returned without.
  if (name.empty()) {
    for (const tools::SavedQuery& q : tools::ListSavedQueries(*db)) out += q.name + "\n";
  } else {
    s = tools::SavedQuerySql(*db, name, &out);
    if (!s.ok()) return Fail(s);
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

int RunProps(const std::string& file, const std::string& password, const std::string& object) {
  std::unique_ptr<jet::Database> db;
  Status s = OpenDb(file, password, &db);
  if (!s.ok()) return Fail(s);
  std::vector<tools::ObjectProperties> objects;
  if (object.empty()) {
    s = tools::ReadDatabaseProperties(*db, &objects);
  } else {
    // The entry is made first so that there is something to fill. Its address stays good because
    // the vector does not grow during the call.
    objects.emplace_back();
    s = tools::ReadObjectProperties(*db, object, &objects.back());
  }
  if (!s.ok()) return Fail(s);
  const std::string out = tools::PropertiesText(objects);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

// ---- the commands -------------------------------------------------------

// Every option and argument of every command; each command's options fill
// its own fields.
struct Arguments {
  // Shared by the commands: diff stores its A here and compact its SRC.
  std::string file;
  std::string password;
  std::string table;
  bool system = false;                 // tables
  std::string ddl;                     // schema
  // The initial values are what a runner sees when an option is absent, so a change here changes a
  // command's default, and its help text has to follow.
  std::string format = "csv";          // export
  std::string dialect = "sqlite";      // export --format sql
  std::string binary = "raw";          // export, import
  bool no_header = false;              // export
  bool exact = false;                  // export
  std::vector<std::string> statements; // sql
  bool show_plan = false;              // sql
  std::string baseline;                // check
  bool strict = false;                 // check
  std::string input;                   // import
  // Kept apart from format because the defaults differ: empty here means that RunImport goes by
  // the input's extension, while export starts from csv.
  std::string import_format;           // import
  bool create_table = false;           // import
  std::string file_b;                  // diff
  std::vector<std::string> tables;     // diff
  bool rows = false;                   // diff
  // Empty means compacting in place.
  std::string dest;                    // compact
  std::string sort_order;              // compact
  std::string out;                     // convert
  std::string object;                  // queries, props
};

// One command: its name and one-line description (the --help list), what
// it takes on the command line, and what runs it.
struct Command {
  const char* name;
  const char* description;
  // Plain function pointers, so that kCommands can be a compile-time constant; a lambda fits as
  // long as it captures nothing.
  void (*add_options)(CLI::App* cmd, Arguments* a);
  int (*run)(const Arguments& a);
};

// FILE and --password, which most commands take.
void AddFile(CLI::App* cmd, Arguments* a) {
  // Positional arguments are filled in the order in which they are added, so a command that calls
  // this first has FILE as its first word and what it adds later follows.
  cmd->add_option("FILE", a->file, "database file (.mdb)")->required();
  cmd->add_option("--password", a->password, "database password");
}

void AddTable(CLI::App* cmd, Arguments* a) {
  AddFile(cmd, a);
  cmd->add_option("TABLE", a->table, "table name")->required();
}

int RunExportCommand(const Arguments& a) {
  // SQL takes its own path because it writes statements inside a transaction; --binary,
  // --no-header and --exact are not passed on to it.
  if (a.format == "sql") {
    tools::SqlDialect dialect = tools::SqlDialect::kSqlite;
    // The option's IsMember check has already limited the name to the three dialects, so the
    // result of the call is not looked at.
    tools::ParseSqlDialect(a.dialect, &dialect);
    return RunExportSql(a.file, a.password, a.table, dialect);
  }
  tools::ExportStyle style;
  // Whatever is neither tsv nor jsonl becomes CSV. With sql handled above and the option limited
  // to four words, that leaves csv itself.
  style.format = a.format == "tsv"     ? tools::ExportFormat::kTsv
                 : a.format == "jsonl" ? tools::ExportFormat::kJsonLines
                                       : tools::ExportFormat::kCsv;
  style.binary = a.binary == "hex" ? tools::BinaryMode::kHex : tools::BinaryMode::kRaw;
  // The flag is negative on the command line and positive in the style, hence the negation.
  style.header = !a.no_header;
  style.exact = a.exact;
  return RunExport(a.file, a.password, a.table, style);
}

int RunSchemaCommand(const Arguments& a) {
  // --ddl has no default, so an empty value means that it was not given and the readable summary
  // is printed.
  if (a.ddl.empty()) return RunSchema(a.file, a.password, a.table);
  tools::SqlDialect dialect = tools::SqlDialect::kSqlite;
  tools::ParseSqlDialect(a.ddl, &dialect);
  return RunSchemaDdl(a.file, a.password, a.table, dialect);
}

// main registers the commands in this order. Adding one takes an entry here and, for new options,
// fields in Arguments; main needs no change.
constexpr Command kCommands[] = {
    {"tables", "list the tables",
     [](CLI::App* cmd, Arguments* a) {
       AddFile(cmd, a);
       cmd->add_flag("--system", a->system, "include system tables");
     },
     [](const Arguments& a) { return RunTables(a.file, a.password, a.system); }},
    {"schema", "show columns, indexes and sort order",
     [](CLI::App* cmd, Arguments* a) {
       AddFile(cmd, a);
       cmd->add_option("TABLE", a->table, "only this table");
       cmd->add_option("--ddl", a->ddl, "CREATE statements for sqlite, postgres or mysql")
           ->check(CLI::IsMember({"sqlite", "postgres", "mysql"}));
     },
     RunSchemaCommand},
    {"export", "write a table's rows (mdb-export's CSV by default)",
     [](CLI::App* cmd, Arguments* a) {
       AddTable(cmd, a);
       cmd->add_option("--format", a->format, "csv (default), tsv, jsonl or sql (INSERT statements)")
           ->check(CLI::IsMember({"csv", "tsv", "jsonl", "sql"}));
       cmd->add_option("--dialect", a->dialect,
                       "with --format sql: sqlite (default), postgres or mysql")
           ->check(CLI::IsMember({"sqlite", "postgres", "mysql"}));
       cmd->add_option("--binary", a->binary, "binary columns: raw (default) or hex")
           ->check(CLI::IsMember({"raw", "hex"}));
       cmd->add_flag("--no-header", a->no_header, "leave out the header line");
       cmd->add_flag("--exact", a->exact,
                     "csv, tsv: Single and Double in the shortest form that reads back to the "
                     "same value (default: 8 and 16 digits, as mdb-export; jsonl is always exact)");
     },
     RunExportCommand},
    {"count", "count a table's rows", AddTable,
     [](const Arguments& a) { return RunCount(a.file, a.password, a.table); }},
    {"sql", "run SQL statements (SELECT rows as export prints them)",
     [](CLI::App* cmd, Arguments* a) {
       AddFile(cmd, a);
       // STATEMENT fills a vector and takes the remaining words, so it has to be added after FILE.
       // The same holds for TABLE in diff, after A and B.
       cmd->add_option("STATEMENT", a->statements,
                       "statements; none: read them from standard input");
       cmd->add_flag("--plan", a->show_plan, "print how each statement reached its rows (stderr)");
     },
     [](const Arguments& a) { return RunSql(a.file, a.password, a.statements, a.show_plan); }},
    {"check", "check pages, maps, rows, long values and indexes (exit 1 on a problem)",
     [](CLI::App* cmd, Arguments* a) {
       AddFile(cmd, a);
       cmd->add_flag("--strict", a->strict,
                     "every page owned by nothing is a problem (default: one note with their "
                     "count, as Access leaves such pages until compaction)");
       cmd->add_option("--baseline", a->baseline,
                       "earlier copy of the file: pages it left owned by nothing are accepted "
                       "(noted as left over before, not problems with --strict)");
     },
     [](const Arguments& a) { return RunCheck(a.file, a.password, a.baseline, a.strict); }},
    {"create", "create an empty database",
     [](CLI::App* cmd, Arguments* a) {
       cmd->add_option("FILE", a->file, "database file to create (.mdb)")->required();
       cmd->add_option("--password", a->password, "database password (at most 20 characters)");
     },
     [](const Arguments& a) { return RunCreate(a.file, a.password); }},
    {"import", "add the rows of a CSV or JSON-lines file to a table (all rows or none)",
     [](CLI::App* cmd, Arguments* a) {
       AddTable(cmd, a);
       cmd->add_option("INPUT", a->input,
                       "rows: CSV with a header line (.csv) or JSON lines (.jsonl); - for stdin")
           ->required();
       cmd->add_option("--format", a->import_format,
                       "csv or jsonl (default: from INPUT's extension)")
           ->check(CLI::IsMember({"csv", "jsonl"}));
       cmd->add_option("--binary", a->binary, "CSV binary columns: raw (default) or hex")
           ->check(CLI::IsMember({"raw", "hex"}));
       cmd->add_flag("--create", a->create_table,
                     "make TABLE, with column types taken from the data");
     },
     [](const Arguments& a) {
       return RunImport(a.file, a.password, a.table, a.input, a.import_format, a.binary,
                        a.create_table);
     }},
    {"diff", "rows added, removed and changed from A to B (exit 1 when they differ)",
     [](CLI::App* cmd, Arguments* a) {
       cmd->add_option("A", a->file, "database file (.mdb) before")->required();
       cmd->add_option("B", a->file_b, "database file (.mdb) after")->required();
       cmd->add_option("TABLE", a->tables, "only these tables (default: every table of A and B)");
       cmd->add_option("--password", a->password, "database password (of both files)");
       cmd->add_flag("--rows", a->rows, "print the rows: - removed, + added, ~ changed");
     },
     [](const Arguments& a) { return RunDiff(a.file, a.file_b, a.password, a.tables, a.rows); }},
    {"compact", "write a compacted copy of a database",
     [](CLI::App* cmd, Arguments* a) {
       cmd->add_option("SRC", a->file, "database file to compact (.mdb)")->required();
       cmd->add_option("DST", a->dest,
                       "compacted copy to create (.mdb); without it SRC is compacted in place");
       cmd->add_option("--password", a->password, "database password (the copy keeps it)");
       cmd->add_option("--sort-order", a->sort_order,
                       "general: the copy takes the General sort order (header, every text "
                       "column) and its text indexes are rebuilt with General keys; keep (the "
                       "default): the source's sort orders, keys it cannot compute copied");
     },
     [](const Arguments& a) { return RunCompact(a.file, a.dest, a.password, a.sort_order); }},
    {"convert", "write every table into a new SQLite database",
     [](CLI::App* cmd, Arguments* a) {
       AddFile(cmd, a);
       cmd->add_option("OUT", a->out, "SQLite database to create (must not exist)")->required();
     },
     [](const Arguments& a) { return RunConvert(a.file, a.out, a.password); }},
    {"queries", "list the saved queries, or show one's SQL",
     [](CLI::App* cmd, Arguments* a) {
       AddFile(cmd, a);
       cmd->add_option("NAME", a->object, "show this query's SQL text");
     },
     [](const Arguments& a) { return RunQueries(a.file, a.password, a.object); }},
    {"props", "show the database's properties, or a table's or query's and its columns'",
     [](CLI::App* cmd, Arguments* a) {
       AddFile(cmd, a);
       cmd->add_option("OBJECT", a->object, "table or query (without: the database)");
     },
     [](const Arguments& a) { return RunProps(a.file, a.password, a.object); }},
};

// A command in the table always has both halves.
constexpr bool EveryCommandComplete() {
  // A member left out at the end of an entry is initialised to null. An entry without its runner
  // would therefore compile but crash when chosen; this check stops the build instead.
  for (const Command& c : kCommands) {
    if (c.name == nullptr || c.description == nullptr || c.add_options == nullptr ||
        c.run == nullptr) {
      return false;
    }
  }
  return true;
}
static_assert(EveryCommandComplete(), "a command needs a name, a description, options and a runner");

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    // Compares the characters, case included: "Tables" does not find "tables". The pointer
    // returned refers to the constant table and stays good for the whole run; null means there is
    // no such command.
    if (name == c.name) return &c;
  }
  return nullptr;
}

// The 2 seconds are written out by hand and have to be kept equal to kWriterLockWait. The statuses
// are those the runners and main return.
constexpr const char* kFooter =
    "Every command that opens a file takes --password. The commands that write a\n"
    "database (sql with a statement that changes something, create, import,\n"
    "compact) first take the library updater's lock of the file (FILE.lock),\n"
    "wait up to 2 seconds for an updater that works on it, and fail when one\n"
    "still does.\n"
    "\n"
    "Exit status:\n"
    "  0  success (check: no problems, notes allowed; diff: the same rows)\n"
    "  1  the command failed (message on stderr); check found problems; diff\n"
    "     found differences\n"
    "  2  usage error: unknown command or option, missing argument, bad option\n"
    "     value";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "jetdb: inspect, query, check, create, import into, export, convert and compact\n"
      "Access 2000-2003 (Jet 4) databases"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("jetdb ") + JETDB_VERSION);
  app.footer(kFooter);
  Arguments arguments;
  // The options keep pointers into arguments, so the one object serves all commands and parsing
  // fills it directly; it has to exist until the chosen runner is done.
  for (const Command& c : kCommands) c.add_options(app.add_subcommand(c.name, c.description), &arguments);

  // The arguments as UTF-8, whatever the system's code page.
  std::vector<std::string> words = platform::CommandLineArguments(argc, argv);
  // The first word that is not an option names the command.
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].empty() || words[i][0] != '-') {
      if (FindCommand(words[i]) == nullptr) {
        std::fprintf(stderr, "jetdb: unknown command '%s' (jetdb --help lists the commands)\n",
                     words[i].c_str());
        return 2;
      }
      break;
    }
  }
  try {
    // The parser wants an argv array, so this one points into the strings of words. They must not
    // be changed or moved until parse returns.
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    // Help and version requests arrive as exceptions too. exit prints what belongs to the
    // exception and returns 0 for those; the library's various codes for real errors are folded
    // into the one usage status 2.
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  for (const CLI::App* parsed : app.get_subcommands()) {
    // The first command found is run and its exit status becomes the program's.
    if (const Command* c = FindCommand(parsed->get_name())) return c->run(arguments);
  }
  // require_subcommand(1) lets no parse through without a command.
  std::fprintf(stderr, "jetdb: no command (jetdb --help lists the commands)\n");
  return 2;
}
