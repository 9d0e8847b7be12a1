// SchemaWriter: the pages behind schema changes of an open database, inside
// its write transaction: a new table's definition, usage-map rows and index
// roots; an index added to or removed from a definition; every page of a
// dropped table given back to the free-page map.
//
// Where things go:
//   definition   the first page from the page allocator (its number is the
//                table's catalog Id); a definition longer than one page
//                continues on further allocated pages, chained through
//                the page header's next-page field (table_def.h)
//   map rows     usage maps (usage_map.h) of the table (owned pages, free
//                space) and of each index, 69-byte inline maps, as rows of
//                a data page whose owner field is 0: the page the last map
//                row went to, else the page of a map row the caller names,
//                else a new page
//   index root   one empty leaf page per new index (index_page.h), marked
//                in the index's usage map; the tree grows from it as
//                IndexTree splits it
// Nothing here touches the catalog (MSysObjects); Database inserts and
// deletes the catalog row through the row writer.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "jet/file/pager.h"
#include "jet/index/index_page.h"
#include "jet/schema/schema_definition.h"
#include "jet/table/page_allocator.h"
#include "jet/table/row_id.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

// Called with each live row of a table (its id and values, long values as
// references); setting *stop ends the walk early. An error ends it too.
using RowVisitor =
    std::function<platform::Status(RowId id, const std::vector<Value>& values, bool* stop)>;
// Walks the live rows of `def` in page order, calling `visit` for each.
using TableScan = std::function<platform::Status(const TableDef& def, const RowVisitor& visit)>;

class SchemaWriter {
 public:
  // REQUIRES: writes and allocator outlive the writer.
  SchemaWriter(Pager* writes, PageAllocator* allocator) : writes_(writes), allocator_(allocator) {}

  // Places a new table defined by DefineTable (schema_definition.h): sets
  // def->page and def->pages, the map pointers and each real index's usage
  // map and root leaf, and writes the definition. `near_map` is a map-row
  // pointer whose page may take the new map rows (0: none).
  platform::Status PlaceNewTable(TableDef* def, uint32_t near_map);

  // Checks and defines `index` on *def (the table's current definition),
  // adding its real and logical index, and collects the leaf entries of
  // every row `scan` yields, sorted. Nothing is written. InvalidArgument
  // for a system table or as DefineIndex; AlreadyExists for a name the
  // table has, or for a unique index two rows would share a key of (the
  // message names the key and both rows).
  platform::Status PlanIndex(const NewIndex& index, const TableScan& scan, TableDef* def,
                             std::vector<IndexEntry>* entries);

  // Gives the real index def->real_indexes[real] (root 0) its usage map
  // row and root leaf, inserts `entries` (sorted, leaf entries) into its
  // tree and rewrites the definition, which may grow onto a new page.
  platform::Status AddIndex(TableDef* def, size_t real, const std::vector<IndexEntry>& entries);

  // Removes logical index `logical` from def; its real index goes too (tree
  // pages released, map row deleted, later real indexes renumbered) unless
  // another logical index still uses it. Logical index numbers above the
  // removed one move down by one. Rewrites the definition.
  platform::Status RemoveIndex(TableDef* def, size_t logical);

  // The long-value rows a stored value occupies (none for inline values).
  platform::Status LongValueRows(const LongValueRef& ref, std::vector<RowId>* rows);

  // What dropping table `def` releases: its catalog row (found through
  // `scan` of the catalog, whose definition is `catalog`) and the long-value
  // rows of all its rows. Nothing is written. InvalidArgument for a system
  // table; Corrupt when the catalog has no row for it.
  platform::Status PlanDropTable(const TableDef& def, const TableDef& catalog,
                                 const TableScan& scan, RowId* catalog_row,
                                 std::vector<RowId>* long_value_rows);

  // Releases every page of the table: definition chain, data pages (from
  // its usage map), the long-value rows given (their pages once empty),
  // index trees, reference-map pages; deletes its map rows (releasing a map-row page
  // left empty).
  platform::Status ReleaseTable(const TableDef& def, const std::vector<RowId>& long_value_rows);

  // Encodes def and writes it over its definition pages, allocating or
  // releasing continuation pages as its length needs. The encoding is
  // checked before any page changes (InvalidArgument from EncodeTableDef).
  platform::Status WriteDefinition(TableDef* def);

  // Forgets the remembered map-row page (after a rollback).
  void Reset() { map_hint_ = 0; }

 private:
  platform::Status AddMapRow(PageNumber marked, uint32_t near_map, uint32_t* pointer);
  platform::Status RemoveMapRow(uint32_t pointer, std::set<PageNumber>* release);
  platform::Status NewRootLeaf(PageNumber table_page, PageNumber* root);
  platform::Status IndexPages(PageNumber root, std::set<PageNumber>* pages);
  bool TakesMapRows(const Page& page) const;

  Pager* writes_;
  PageAllocator* allocator_;
  PageNumber map_hint_ = 0;
};

}  // namespace jet
