// jetdb: the command-line tool over the Jet 4 engine.
//
//   jetdb tables FILE            local tables, one per line
//   jetdb schema FILE [TABLE]    columns, types, indexes, sort order
//                                (--ddl sqlite|postgres|mysql: CREATE
//                                statements for that database)
//   jetdb export FILE TABLE      rows (mdb-export's CSV by default; --format
//                                sql --dialect D: INSERT statements)
//   jetdb convert FILE OUT       a new SQLite database OUT with every table
//   jetdb count FILE TABLE       number of rows
//   jetdb sql FILE [STATEMENT]...
//                                runs statements (from the arguments, else
//                                from standard input: ';'-separated, or one
//                                per line when there is no ';'); SELECT
//                                rows print as `export` prints them; with
//                                no statements at a terminal, a prompt
//   jetdb check FILE             consistency check: pages, maps, rows, long
//                                values, indexes; exit 1 on any problem
//   jetdb create FILE            a new empty database (--password to set one)
//   jetdb diff A B [TABLE]...    rows added, removed and changed from A to B,
//                                per table (--rows: the rows); exit 1 when
//                                the files differ
//   jetdb import FILE TABLE INPUT
//                                rows of a CSV or JSON-lines file (as export
//                                writes them) into TABLE, all or none;
//                                --create makes the table from the data
//   jetdb compact SRC [DST]      a compacted copy of SRC at DST (which must
//                                not exist), else SRC compacted in place;
//                                --sort-order general gives the copy the
//                                General sort order; prints the sizes
//   jetdb queries FILE [NAME]    saved queries, one per line; with NAME
//                                that query's SQL text
//   jetdb props FILE [OBJECT]    properties (descriptions, formats, default
//                                values, ...): the database's, else those
//                                of the table or query and its columns
//
// Every command takes --password; `jetdb --version` prints the version.
// The commands that write a database file (sql with a statement that
// changes something, create, import, compact) first take the library
// updater's lock of that file (platform/library_lock.h), waiting a moment
// for an updater that works on it, and fail when it still does.
// Exit status 0 on success, 1 on an engine error (message on stderr), 2 on
// a usage error.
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
  Status s = lock->Acquire(file, kWriterLockWait);
  return s.code() == platform::StatusCode::kBusy ? s : Status::Ok();
}

Status OpenDb(const std::string& file, const std::string& password,
              std::unique_ptr<jet::Database>* db) {
  jet::OpenOptions options;
  options.password = password;
  return jet::Database::Open(file, options, db);
}

// A file opened read-only and one of its tables.
struct FileTable {
  std::unique_ptr<jet::Database> db;
  std::shared_ptr<const jet::TableDef> def;
  std::unique_ptr<jet::TableCursor> rows;  // set by OpenRows
};

Status OpenTable(const std::string& file, const std::string& password, const std::string& table,
                 FileTable* out) {
  PLATFORM_RETURN_IF_ERROR(OpenDb(file, password, &out->db));
  return out->db->GetTable(table, &out->def);
}

Status OpenRows(const std::string& file, const std::string& password, const std::string& table,
                jet::ReadOptions options, FileTable* out) {
  PLATFORM_RETURN_IF_ERROR(OpenTable(file, password, table, out));
  return out->db->OpenCursor(out->def, options, &out->rows);
}

// The one table named, or every user table when none is.
std::vector<std::string> TablesToShow(const jet::Database& db, const std::string& table) {
  return table.empty() ? db.TableNames(false) : std::vector{table};
}

// Standard output gathered in a string and written a block at a time, so a
// large export neither holds the whole text nor writes it row by row.
class OutputBlocks {
 public:
  std::string* text() { return &text_; }
  void WriteIfFull() {
    if (text_.size() > kBlockSize) Write();
  }
  // Writes what is gathered and flushes standard output.
  void Finish() {
    Write();
    std::fflush(stdout);
  }

 private:
  static constexpr size_t kBlockSize = 1u << 16;
  void Write() {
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
  s = tools::ReadRelationships(*db, &relationships);
  if (!s.ok()) return Fail(s);
  std::vector<tools::TableDdl> ddl;
  for (const std::string& name : TablesToShow(*db, table)) {
    std::shared_ptr<const jet::TableDef> def;
    s = db->GetTable(name, &def);
    if (!s.ok()) return Fail(s);
    ddl.push_back(tools::MakeTableDdl(*def, relationships, dialect));
  }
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
  s = tools::ConvertToSqlite(*db, out, &stats);
  if (!s.ok()) return Fail(s);
  std::printf("%s: %u tables, %llu rows -> %s\n", file.c_str(), stats.tables,
              static_cast<unsigned long long>(stats.rows), out.c_str());
  return 0;
#else
  (void)file;
  (void)password;
  return Fail(Status::NotSupported(out + ": this jetdb was built without SQLite"));
#endif
}

int RunExport(const std::string& file, const std::string& password, const std::string& table,
              const tools::ExportStyle& style) {
  FileTable source;
  Status s = OpenRows(file, password, table, jet::ReadOptions::LoadLongValues(), &source);
  if (!s.ok()) return Fail(s);
  OutputBlocks out;
  tools::AppendHeader(*source.def, style, out.text());
  bool row = false;
  while ((s = source.rows->Next(&row)).ok() && row) {
    tools::AppendRow(*source.def, source.rows->values(), style, out.text());
    out.WriteIfFull();
  }
  out.Finish();
  if (!s.ok()) return Fail(s);
  return 0;
}

int RunCount(const std::string& file, const std::string& password, const std::string& table) {
  FileTable source;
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
  if (script.find(';') == std::string::npos) {
    size_t start = 0;
    while (start <= script.size()) {
      size_t end = script.find('\n', start);
      if (end == std::string::npos) end = script.size();
      const std::string line = script.substr(start, end - start);
      for (const sql::ScriptPiece& piece : sql::SplitStatements(line)) out.emplace_back(piece.text);
      start = end + 1;
    }
    return out;
  }
  for (const sql::ScriptPiece& piece : sql::SplitStatements(script)) out.emplace_back(piece.text);
  return out;
}

int RunSql(const std::string& file, const std::string& password,
           std::vector<std::string> statements, bool show_plan);

// `jetdb sql FILE` at a terminal: the prompt. Each statement and command
// opens the file for itself, so nothing is held between them (a restore may
// run while the prompt waits).
int RunSqlPrompt(const std::string& file, const std::string& password, bool show_plan) {
  std::printf("jetdb %s: %s (statements end with ';', .help for help)\n", JETDB_VERSION,
              file.c_str());
  tools::ShellActions actions;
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
  return tools::RunSqlShell(lines.get(), actions, stdout);
}

int RunSql(const std::string& file, const std::string& password,
           std::vector<std::string> statements, bool show_plan) {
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
  for (const std::string& text : statements) {
    sql::Statement statement;
    if (sql::ParseStatement(text, &statement).ok() &&
        std::get_if<sql::SelectStatement>(&statement.body) == nullptr) {
      writes = true;
    }
  }
  platform::LibraryLock lock;
  if (writes) {
    Status locked = LockForWriting(file, &lock);
    if (!locked.ok()) return Fail(locked);
  }
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions options;
  options.password = password;
  options.writable = writes;
  Status s = jet::Database::Open(file, options, &db);
  if (!s.ok()) return Fail(s);
  sql::EngineWriter writer(db.get());
  sql::Executor executor(db.get(), &writer);
  tools::ExportStyle style;
  for (const std::string& text : statements) {
    sql::Statement statement;
    s = sql::ParseStatement(text, &statement);
    if (!s.ok()) return Fail(s);
    const auto* select = std::get_if<sql::SelectStatement>(&statement.body);
    if (select == nullptr) {
      sql::ChangeResult changed;
      s = executor.Execute(text, {}, &changed);
      if (!s.ok()) return Fail(s);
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
    jet::TableDef shape;
    shape.name = result.table->name;
    shape.columns = result.columns;
    std::string out;
    tools::AppendHeader(shape, style, &out);
    for (std::vector<jet::Value>& row : result.rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        const int source = result.source_columns[i];
        if (source >= 0 && row[i].kind() == jet::ValueKind::kLongValue) {
          s = db->LoadLongValue(*result.table, static_cast<size_t>(source), &row[i]);
          if (!s.ok()) return Fail(s);
        }
      }
      tools::AppendRow(shape, row, style, &out);
      if (out.size() > (1u << 16)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

int RunCheck(const std::string& file, const std::string& password, const std::string& baseline) {
  jet::CheckOptions options;
  if (!baseline.empty()) {
    // Pages the earlier copy already left owned by nothing are only noted.
    std::unique_ptr<jet::Database> before;
    Status s = OpenDb(baseline, password, &before);
    if (!s.ok()) return Fail(s);
    jet::CheckReport earlier;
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
  return report.clean() ? 0 : 1;
}

int RunCreate(const std::string& file, const std::string& password) {
  platform::LibraryLock lock;
  Status s = LockForWriting(file, &lock);
  if (!s.ok()) return Fail(s);
  jet::CreateDatabaseOptions options;
  options.password = password;
  s = jet::CreateDatabase(file, options);
  if (!s.ok()) return Fail(s);
  return 0;
}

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
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Status::IoError(input + ": read failed");
  return Status::Ok();
}

int RunImport(const std::string& file, const std::string& password, const std::string& table,
              const std::string& input, std::string format, const std::string& binary,
              bool create) {
  if (format.empty()) {
    auto ends_with = [&input](const char* suffix) {
      const size_t n = std::strlen(suffix);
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
  options.progress = [&progress](uint64_t done, uint64_t total) { progress.Update(done, total); };
  tools::ImportStats stats;
  const std::string source = input == "-" ? "standard input" : input;
  s = tools::ImportRows(file, table, data, source, options, &stats);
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
  if (tables.empty()) tables = TablesOfBoth(a.get(), b.get());
  bool differs = false;
  for (const std::string& table : tables) {
    tools::TableDiff diff;
    s = tools::DiffTable(a.get(), b.get(), table, rows, &diff);
    if (!s.ok()) return Fail(s);
    differs = differs || diff.differs();
    const std::string out = diff.ToString();
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fflush(stdout);
  return differs ? 1 : 0;
}

// Without dest the file is compacted onto itself: the copy is written and
// checked under a temporary name and only then takes the file's place.
int RunCompact(const std::string& source, std::string dest, const std::string& password,
               const std::string& sort_order) {
  jet::CompactOptions options;
  options.password = password;
  if (sort_order == "general") {
    options.convert_to_general = true;
  } else if (!sort_order.empty() && sort_order != "keep") {
    std::fprintf(stderr, "jetdb: --sort-order takes 'general' or 'keep', not '%s'\n",
                 sort_order.c_str());
    return 2;
  }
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
    objects.emplace_back();
    s = tools::ReadObjectProperties(*db, object, &objects.back());
  }
  if (!s.ok()) return Fail(s);
  const std::string out = tools::PropertiesText(objects);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"jetdb: inspect and export Access 2000-2003 (Jet 4) databases"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("jetdb ") + JETDB_VERSION);
  std::string file;
  std::string table;
  std::string password;
  bool system = false;
  std::string format = "csv";
  std::string binary = "raw";
  bool no_header = false;

  auto add_common = [&](CLI::App* cmd) {
    cmd->add_option("FILE", file, "database file (.mdb)")->required();
    cmd->add_option("--password", password, "database password");
  };
  CLI::App* tables = app.add_subcommand("tables", "list the tables");
  add_common(tables);
  tables->add_flag("--system", system, "include system tables");
  CLI::App* schema = app.add_subcommand("schema", "show columns, indexes and sort order");
  add_common(schema);
  schema->add_option("TABLE", table, "only this table");
  std::string ddl;
  schema->add_option("--ddl", ddl, "CREATE statements for sqlite, postgres or mysql")
      ->check(CLI::IsMember({"sqlite", "postgres", "mysql"}));
  CLI::App* exp = app.add_subcommand("export", "write a table's rows (mdb-export's CSV by default)");
  add_common(exp);
  exp->add_option("TABLE", table, "table name")->required();
  exp->add_option("--format", format, "csv (default), tsv, jsonl or sql (INSERT statements)")
      ->check(CLI::IsMember({"csv", "tsv", "jsonl", "sql"}));
  std::string dialect = "sqlite";
  exp->add_option("--dialect", dialect, "with --format sql: sqlite (default), postgres or mysql")
      ->check(CLI::IsMember({"sqlite", "postgres", "mysql"}));
  exp->add_option("--binary", binary, "binary columns: raw (default) or hex")
      ->check(CLI::IsMember({"raw", "hex"}));
  exp->add_flag("--no-header", no_header, "leave out the header line");
  CLI::App* count = app.add_subcommand("count", "count a table's rows");
  add_common(count);
  count->add_option("TABLE", table, "table name")->required();
  std::vector<std::string> statements;
  bool show_plan = false;
  CLI::App* sqlcmd = app.add_subcommand("sql", "run SQL statements (SELECT rows as export prints them)");
  add_common(sqlcmd);
  sqlcmd->add_option("STATEMENT", statements, "statements; none: read them from standard input");
  sqlcmd->add_flag("--plan", show_plan, "print how each statement reached its rows (stderr)");

  CLI::App* check = app.add_subcommand("check", "check pages, maps, rows, long values and indexes");
  add_common(check);
  std::string baseline;
  check->add_option("--baseline", baseline,
                    "earlier copy of the file: pages it left owned by nothing are accepted");
  CLI::App* create = app.add_subcommand("create", "create an empty database");
  create->add_option("FILE", file, "database file to create (.mdb)")->required();
  create->add_option("--password", password, "database password (at most 20 characters)");

  CLI::App* import = app.add_subcommand(
      "import", "add the rows of a CSV or JSON-lines file to a table (all rows or none)");
  add_common(import);
  import->add_option("TABLE", table, "table name")->required();
  std::string input;
  import->add_option("INPUT", input,
                     "rows: CSV with a header line (.csv) or JSON lines (.jsonl); - for stdin")
      ->required();
  std::string import_format;
  import->add_option("--format", import_format, "csv or jsonl (default: from INPUT's extension)")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  import->add_option("--binary", binary, "CSV binary columns: raw (default) or hex")
      ->check(CLI::IsMember({"raw", "hex"}));
  bool create_table = false;
  import->add_flag("--create", create_table, "make TABLE, with column types taken from the data");

  CLI::App* diffcmd = app.add_subcommand(
      "diff", "rows added, removed and changed from A to B (exit 1 when they differ)");
  std::string file_b;
  std::vector<std::string> diff_tables;
  bool diff_rows = false;
  diffcmd->add_option("A", file, "database file (.mdb) before")->required();
  diffcmd->add_option("B", file_b, "database file (.mdb) after")->required();
  diffcmd->add_option("TABLE", diff_tables, "only these tables (default: every table of A and B)");
  diffcmd->add_option("--password", password, "database password (of both files)");
  diffcmd->add_flag("--rows", diff_rows, "print the rows: - removed, + added, ~ changed");

  CLI::App* compact = app.add_subcommand("compact", "write a compacted copy of a database");
  std::string dest;
  compact->add_option("SRC", file, "database file to compact (.mdb)")->required();
  compact->add_option("DST", dest, "compacted copy to create (.mdb); without it SRC is compacted in place");
  compact->add_option("--password", password, "database password (the copy keeps it)");
  std::string sort_order;
  compact->add_option("--sort-order", sort_order,
                      "general: the copy takes the General sort order (header, every text "
                      "column) and its text indexes are rebuilt with General keys; keep (the "
                      "default): the source's sort orders, keys it cannot compute copied");

  CLI::App* convert = app.add_subcommand("convert", "write every table into a new SQLite database");
  std::string sqlite_out;
  add_common(convert);
  convert->add_option("OUT", sqlite_out, "SQLite database to create (must not exist)")->required();

  // queries, props
  std::string object_name;
  CLI::App* queries = app.add_subcommand("queries", "list the saved queries, or show one's SQL");
  add_common(queries);
  queries->add_option("NAME", object_name, "show this query's SQL text");
  CLI::App* props = app.add_subcommand(
      "props", "show the database's properties, or a table's or query's and its columns'");
  add_common(props);
  props->add_option("OBJECT", object_name, "table or query (without: the database)");

  try {
    // The arguments as UTF-8, whatever the system's code page.
    std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  if (tables->parsed()) return RunTables(file, password, system);
  if (queries->parsed()) return RunQueries(file, password, object_name);
  if (props->parsed()) return RunProps(file, password, object_name);
  tools::SqlDialect sql_dialect = tools::SqlDialect::kSqlite;
  if (schema->parsed() && !ddl.empty()) {
    tools::ParseSqlDialect(ddl, &sql_dialect);
    return RunSchemaDdl(file, password, table, sql_dialect);
  }
  if (schema->parsed()) return RunSchema(file, password, table);
  if (convert->parsed()) return RunConvert(file, sqlite_out, password);
  if (count->parsed()) return RunCount(file, password, table);
  if (sqlcmd->parsed()) return RunSql(file, password, statements, show_plan);
  if (check->parsed()) return RunCheck(file, password, baseline);
  if (create->parsed()) return RunCreate(file, password);
  if (diffcmd->parsed()) return RunDiff(file, file_b, password, diff_tables, diff_rows);
  if (import->parsed()) {
    return RunImport(file, password, table, input, import_format, binary, create_table);
  }
  if (compact->parsed()) return RunCompact(file, dest, password, sort_order);
  if (format == "sql") {
    tools::ParseSqlDialect(dialect, &sql_dialect);
    return RunExportSql(file, password, table, sql_dialect);
  }
  tools::ExportStyle style;
  style.format = format == "tsv"     ? tools::ExportFormat::kTsv
                 : format == "jsonl" ? tools::ExportFormat::kJsonLines
                                     : tools::ExportFormat::kCsv;
  style.binary = binary == "hex" ? tools::BinaryMode::kHex : tools::BinaryMode::kRaw;
  style.header = !no_header;
  return RunExport(file, password, table, style);
}
