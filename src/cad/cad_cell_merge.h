// MergeCadCells: the cells of one CAD library (the update image) merged
// into another (the installed library).
//
// Every source cell is matched with the target's kvcell rows by its
// celllocation, without regard to letter case. A cell the target has gets
// the source's cellname and usermode (its groupid, cellissue, celllocation
// and other columns stay); a cell it lacks is inserted with groupid,
// celllocation, cellname, cellissue and usermode, its group path re-created
// in the target by names (cad_group_chain.h). Either way the target row's
// info is then written separately, a single blank standing for an empty
// info. Rows the merge inserts are seen by its own later lookups, so a
// location that comes twice is inserted once and then updated.
//
// Faults never stop the merge: a cell whose statement does not run, or
// whose group cannot be created (it is not filed under another group
// instead), is skipped and noted in the summary. A lookup that cannot be
// run (a missing table) counts as one without rows; the database layer
// shows its error text.
#pragma once

#include <string>
#include <vector>

#include "db/ado_database.h"
#include "ui/progress_window.h"

namespace cad {

// Written instead of an empty info.
inline constexpr char kBlankInfo[] = " ";
// Skipped cells named in CadMergeSummary::notes; the rest are only counted.
inline constexpr size_t kMaxSkipNotes = 20;

// What one merge did.
struct CadMergeSummary {
  int updated = 0;         // cells found in the target and rewritten
  int inserted = 0;        // cells added to the target
  int skipped = 0;         // cells left out: a statement that did not run
  int groups_created = 0;  // kvgroup rows added to the target
  // One line per skipped cell, the first kMaxSkipNotes of them: its
  // location and why ("group 'B' could not be created: <error text>").
  std::vector<std::string> notes;
};

// Merges every row of "select * from kvcell" on source into target. Before
// each cell, progress is set to counter, which then grows by one: after the
// merge counter has grown by the number of source cells.
// REQUIRES: source and target open; progress created with its range set by
// the caller (0 to the number of source cells).
CadMergeSummary MergeCadCells(db::CADODataBase& source, db::CADODataBase& target,
                              ui::CProgressWindow& progress, int& counter);

// "cells updated 3, inserted 5, skipped 1; groups created 2", then one
// "; skipped <note>" per note.
std::string FormatCadMergeSummary(const CadMergeSummary& summary);

}  // namespace cad
