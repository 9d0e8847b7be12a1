// CreateDatabase: a new, empty Jet 4 file with the General sort order, the
// system tables Jet creates (MSysObjects, MSysACEs, MSysQueries,
// MSysRelationships, with their columns and indexes) and the catalog rows
// naming them.
//
// Layout of a new file (page: what):
//   0       header (header.h): version Jet 4, code page 1252, General sort
//           order, page encoding off, the password masked as Access does
//   1       free-page map (row 0) and an empty spare map (row 1)
//   2..5    definitions of MSysObjects, MSysACEs, MSysQueries,
//           MSysRelationships (MSysObjects is always on page 2)
//   6       usage-map rows: per table its usage and free-space maps, per
//           real index its usage map
//   7..13   one leaf page per real index (MSysObjects: 2, MSysACEs: 1,
//           MSysQueries: 1, MSysRelationships: 3)
//   14      MSysObjects' rows: the containers Tables, Databases and
//           Relationships, the MSysDb object and one row per system table
//   15..    per user table: its definition page, then one leaf page per
//           index (their map rows join page 6, their catalog rows page 14)
// Pages from the end of the file on are marked free in the free-page map.
//
// Not written (Access adds them when it first opens the file; Jet and the
// readers we test with do not need them): the ACE rows of MSysACEs, the
// Owner column of the catalog rows, the MSysAccessObjects table and the
// database properties (MSysDb's LvProp).
#pragma once

#include <string>
#include <vector>

#include "jet/schema/schema_definition.h"
#include "jet/value/column_type.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

struct CreateDatabaseOptions {
  // Database password (UTF-8, at most 20 UTF-16 code units); empty: none.
  std::string password;
  // Creation date stored in the header and the catalog rows (Date/Time
  // days); 0: now.
  double creation_date = 0;
  // Empty user tables the new file holds (each gets a definition page, its
  // maps, one empty leaf page per index and a catalog row). Later tables
  // come through the transactional writer, which appends the definition,
  // map rows and index roots as one commit and inserts the catalog row
  // with the row writer (so MSysObjects' indexes are maintained there).
  std::vector<NewTable> tables;
  // File system to write through; nullptr: platform::FileSystem::Default().
  platform::FileSystem* file_system = nullptr;
};

// Writes a new empty database at path and syncs it. AlreadyExists when the
// name is taken (nothing is written then); InvalidArgument for a password
// longer than 20 characters, and for a table or index the format cannot
// hold (naming it: a duplicate or unknown name, too many key columns, a
// key column of a type without index keys). On a write error the partial file is removed.
platform::Status CreateDatabase(const std::string& path, const CreateDatabaseOptions& options);

}  // namespace jet
