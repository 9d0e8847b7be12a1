// MergeLibrary: the content of one ceramic library copied into another.
//
// Works on the open-library table (db/library_table.h): position 0 is the
// source, position 1 the target, both with their file folder set (binary
// columns travel through files there).
//
// Unit pass: every unit of the source ("select id from unit", in the order
// the rows come), when there is at least one, while a progress window shows
// units done of the total: the unit's row is loaded from the source (a unit
// whose row cannot be loaded again is skipped), its group path is read in
// the source and found or created by names in the target, which gives its
// groupid there; the target's unit with that id is rewritten, or the unit is
// inserted. Class pass: every class of the source ("select * from tree0
// order by id") whose class code the target lacks is added under a new id,
// one more than the target's largest (never over an existing class).
//
// Every change is committed on its own. Failures do not stop the merge;
// they are logged (merge_log.h) and counted in the tally. Only a target
// that refuses every further write stops the merge (once, logged, in
// MergeTally::stopped). A unit is written
// whole or skipped: one whose binary column cannot be saved to or loaded
// from its file in the file folder (a full or unwritable folder) is not
// written, and the log names it and says why. The files of a unit are gone
// when its turn ends, written or skipped.
//
// Classes are matched by their code: a source class whose code is NULL or
// empty matches a target class whose code is NULL or empty (a rewrite
// stores an empty code as NULL), so merging the same source twice adds
// nothing the second time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/progress_face.h"

namespace ceramic {

inline constexpr int kSourceLibrary = 0;
inline constexpr int kTargetLibrary = 1;
inline constexpr char kListSourceClasses[] = "select * from tree0 order by id";

// What a merge did.
struct MergeTally {
  int units_updated = 0;
  int units_inserted = 0;
  std::vector<int32_t> skipped_ids;  // units not written, source ids
  int groups_created = 0;
  int groups_rewritten = 0;
  int classes_added = 0;
  int files_left = 0;  // files saved for binary columns that could not be deleted
  // Why the merge stopped early: the target refuses every write (a write
  // failed for want of space or an I/O error). Empty when it ran through.
  std::string stopped;
};

// Runs the merge. Returns 1 in every case. tally (when given) receives the
// counts; face (when given) replaces the progress window's system face.
int MergeLibrary(MergeTally* tally = nullptr, std::unique_ptr<ui::ProgressFace> face = nullptr);

// The summary line of a merge, e.g. "ceramic merge: 12 units updated, 3
// inserted, 1 skipped (id 7); 2 groups created, 0 rewritten; 1 class added;
// 0 files left in /tmp/x". Skipped ids are listed when there are at most
// kListedSkippedIds of them.
inline constexpr size_t kListedSkippedIds = 10;
std::string MergeSummary(const MergeTally& tally, const std::string& file_folder);

}  // namespace ceramic
