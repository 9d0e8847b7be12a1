#include "ceramic/merge_library.h"

#include "ceramic/class_record.h"
#include "ceramic/group_path.h"
#include "ceramic/merge_log.h"
#include "ceramic/statement_text.h"
#include "ceramic/unit_table.h"
#include "db/ado_database.h"
#include "db/library_table.h"
#include "platform/file_system.h"
#include "ui/progress_window.h"

namespace ceramic {

namespace {

constexpr unsigned kProgressTitleId = 0;

// Deletes the files of the unit's binary columns that are still there (a
// unit not written keeps them); returns how many could not be deleted.
int RemoveFilesLeft(const UnitRecord& unit) {
  platform::FileSystem* fs = platform::FileSystem::Default();
  int left = 0;
  for (const std::string* path : {&unit.viewfile, &unit.texfile, &unit.modfile}) {
    if (!path->empty() && fs->FindFile(*path) && !fs->Delete(*path).ok()) ++left;
  }
  return left;
}

void Skip(int32_t listed_id, const std::string& why, MergeTally& tally) {
  tally.skipped_ids.push_back(listed_id);
  AppendLogLine("unit " + std::to_string(listed_id) + " skipped: " + why);
}

// Copies one unit of the source into the target. A unit that cannot be
// carried whole (a binary column that cannot pass through its file, a
// write the target refuses) is skipped, named in the log and counted;
// its files are deleted.
void MergeUnit(int32_t listed_id, MergeTally& tally) {
  UnitRecord unit;
  unit.id = listed_id;
  std::string failure;
  if (LoadFirstUnit(kSourceLibrary, FormatKeyStatement(kSelectUnitById, unit.id), unit,
                    &failure) == 0) {
    Skip(listed_id, "its row cannot be read again", tally);
    return;
  }
  if (!failure.empty()) {
    Skip(listed_id, failure, tally);
    tally.files_left += RemoveFilesLeft(unit);
    return;
  }
  GroupPath path;
  GetGroupPath(path, kSourceLibrary, unit.groupid);
  GroupMatchTally groups;
  unit.groupid = MatchGroupPath(path, kTargetLibrary, &groups);
  tally.groups_created += groups.created;
  tally.groups_rewritten += groups.rewritten;

  UnitRecord scratch;
  bool written = false;
  if (LoadFirstUnit(kTargetLibrary, FormatKeyStatement(kProbeUnitId, unit.id), scratch) > 0) {
    UpdateUnit(kTargetLibrary, unit, &written, &failure);
    if (written) ++tally.units_updated;
  } else {
    written = InsertUnit(kTargetLibrary, unit, &failure) > 0;
    if (written) ++tally.units_inserted;
  }
  if (!written) Skip(listed_id, failure.empty() ? "not written" : failure, tally);
  tally.files_left += RemoveFilesLeft(unit);
}

// True (the reason logged and kept) when the target refuses every write.
bool TargetStopped(MergeTally& tally) {
  db::CADODataBase* target = db::LibraryAt(kTargetLibrary);
  if (target == nullptr || !target->IsOpen()) return false;
  const platform::Status s = target->WriteState();
  if (s.ok() || s.code() == platform::StatusCode::kPermission) return false;
  tally.stopped = s.ToString();
  AppendLogLine("merge stopped: the target cannot be written: " + tally.stopped);
  return true;
}

void MergeClasses(MergeTally& tally) {
  ClassRecordArray classes;
  LoadClassList(kSourceLibrary, kListSourceClasses, classes);
  for (const ClassRecord& source : classes) {
    ClassRecord scratch;
    if (LoadFirstClass(kTargetLibrary, ClassLookupStatement(source.class_), scratch) > 0) continue;
    // The new id is taken first: saving with id 0 would rewrite a class
    // that has id 0 instead of adding one.
    scratch = source;
    scratch.id = NewClassId(kTargetLibrary);
    if (scratch.id == 0) continue;
    if (SaveClass(kTargetLibrary, scratch) != 0) {
      ++tally.classes_added;
    } else if (TargetStopped(tally)) {
      return;
    }
  }
}

}  // namespace

int MergeLibrary(MergeTally* tally, std::unique_ptr<ui::ProgressFace> face) {
  MergeTally local;
  MergeTally& t = tally != nullptr ? *tally : local;

  // Only the ids are kept for the whole pass (not a UnitRecordArray of
  // records holding nothing else), so memory stays small however many
  // units there are.
  std::vector<int32_t> units;
  LoadUnitIds(kSourceLibrary, kListUnitIds, units);
  const int n = static_cast<int>(units.size());
  if (n >= 1) {
    ui::CProgressWindow progress(kProgressTitleId, std::move(face));
    progress.CreateModeless();
    progress.SetRange(0, n);
    progress.ShowWindow(ui::kShowNormal);
    progress.SetPosition(0);
    for (int i = 0; i < n; ++i) {
      progress.SetPosition(i + 1);
      const size_t skipped = t.skipped_ids.size();
      MergeUnit(units[static_cast<size_t>(i)], t);
      if (t.skipped_ids.size() > skipped && TargetStopped(t)) break;
    }
    progress.DestroyWindow();
  }
  if (t.stopped.empty()) MergeClasses(t);
  return 1;
}

std::string MergeSummary(const MergeTally& t, const std::string& file_folder) {
  std::string s = "ceramic merge: " + std::to_string(t.units_updated) + " units updated, " +
                  std::to_string(t.units_inserted) + " inserted, " +
                  std::to_string(t.skipped_ids.size()) + " skipped";
  if (!t.skipped_ids.empty() && t.skipped_ids.size() <= kListedSkippedIds) {
    s += t.skipped_ids.size() == 1 ? " (id " : " (ids ";
    for (size_t i = 0; i < t.skipped_ids.size(); ++i) {
      if (i > 0) s += ", ";
      s += std::to_string(t.skipped_ids[i]);
    }
    s += ")";
  }
  s += "; " + std::to_string(t.groups_created) + " groups created, " +
       std::to_string(t.groups_rewritten) + " rewritten; " + std::to_string(t.classes_added) +
       (t.classes_added == 1 ? " class added; " : " classes added; ") +
       std::to_string(t.files_left) + " files left in " + file_folder;
  return s;
}

}  // namespace ceramic
