// CompactDatabase: a compacted copy of a Jet 4 database.
//
//   CompactStats stats;
//   Status s = CompactDatabase("lib.mdb", "lib-compact.mdb", CompactOptions{}, &stats);
//
// The copy holds every table, user and system, with every row, long value
// and index entry; rows are packed into fresh data pages in table order,
// long values written anew, indexes rebuilt from the rows, and pages the
// source no longer used (free, deleted rows, orphaned pages) are gone.
// Definitions keep their columns, indexes and counters; the header keeps
// the format, code page, sort order, page encoding key, creation date and
// database password. Table definitions move to new pages, so the object
// ids that are definition pages change: MSysObjects.Id and every column
// that refers to a table's id (kObjectIdColumns) are rewritten
// consistently, as are foreign keys' related-table pages.
//
// Index keys the engine cannot compute (a text column in another
// language's sort order, e.g. 1049 or 2052) are copied: the key bytes the
// source's index holds for a row go into the copy's index with the row's
// new place. With convert_to_general instead, the copy's header and every
// Text and Memo column take the General sort order and every index is
// built from the rows with General keys.
//
// The copy is written to `<dest>.compacting` (its log beside it), checked
// with CheckDatabase (no unowned page accepted, every row there), synced
// and only then renamed to dest in one step; on any failure neither the
// temporary file nor its log is left and dest is untouched.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

// Columns that hold MSysObjects ids, by table (names as Jet spells them).
struct ObjectIdColumn {
  const char* table;
  const char* column;
};
inline constexpr ObjectIdColumn kObjectIdColumns[] = {
    {"MSysObjects", "Id"},           {"MSysObjects", "ParentId"},
    {"MSysACEs", "ObjectId"},        {"MSysQueries", "ObjectId"},
    {"MSysNavPaneObjectIDs", "Id"},
};

// Suffix of the temporary file a compaction writes before renaming it.
inline constexpr char kCompactTemporarySuffix[] = ".compacting";

struct CompactOptions {
  // Password of the source (UTF-8); the copy keeps the source's password.
  std::string password;
  // Replace an existing file at dest (in one step, after the copy is
  // complete). Otherwise an existing dest is AlreadyExists. dest may name
  // the source itself only with this set.
  bool replace_destination = false;
  // File system for every read and write; nullptr: the default one.
  platform::FileSystem* file_system = nullptr;
  // Give the copy the General sort order (header and every Text and Memo
  // column) and compute every text key in it; otherwise the copy keeps the
  // source's sort orders.
  bool convert_to_general = false;
  // Rows (and long-value bytes) per write transaction of the copy.
  size_t rows_per_commit = 1024;
  size_t bytes_per_commit = 2u << 20;
};

struct CompactStats {
  uint64_t source_bytes = 0;
  uint64_t dest_bytes = 0;
  uint32_t tables = 0;
  uint64_t rows = 0;
  uint64_t long_value_bytes = 0;
  // Index entries whose key bytes were copied from the source.
  uint64_t copied_keys = 0;
};

// Writes the compacted copy of source_path to dest_path (see above).
// Errors name the file, table and row: those of opening the source
// (NotSupported for a file that is not Jet 4, Permission for a wrong
// password, Busy while another program writes it), Corrupt for a source
// whose rows cannot be read or a copy that fails its check, AlreadyExists
// for dest (without replace_destination), Corrupt when a key must be
// copied and the source's index has no entry for the row, the errors of
// writing a row into the copy (with convert_to_general: AlreadyExists for
// texts a unique index holds apart in the source's order but not in the
// General one, NotSupported for a character without a General key), and
// the file system's errors (NoSpace, Permission, IoError). stats may be
// null.
platform::Status CompactDatabase(const std::string& source_path, const std::string& dest_path,
                                 const CompactOptions& options, CompactStats* stats = nullptr);

}  // namespace jet
