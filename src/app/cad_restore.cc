// RestoreCadLibrary (contract in cad_restore.h).
//
// File operations, in order (L = the installed library):
//   1. open upgradecad.mdb; open L read-only, look, close it
//   2. delete what a killed run left (L.restoring-log, L.restoring)
//   3. copy L to L.restoring (created new; not synced: it is thrown away
//      unless the restore finishes)
//   4. open L.restoring as a working copy (no log: pages go into it as the
//      merge commits), merge into it, close it: the last pages written, not
//      synced (step 5 syncs it)
//   5. sync L.restoring, give it L's permissions, rename it over L, sync
//      the folder
// A failure in 2-4 deletes the L.restoring files and leaves L as it was;
// a dry run stops after 4 and deletes them too.
#include "app/cad_restore.h"

#include "app/library_sort_order.h"
#include "app/task_messages.h"
#include "app/working_copy.h"
#include "cad/cad_statements.h"
#include "db/ado_database.h"
#include "db/ado_recordset.h"
#include "platform/message_box.h"
#include "ui/progress_window.h"

namespace {

// An update image with at least one cell is merged. (Requiring two, so
// that a single cell was never merged, was a fault.)
constexpr int kMinCellsToMerge = 1;

int CountCells(db::CADODataBase* update) {
  db::CADORecordset cells(update);
  cells.Open(cad::kAllCellsStatement, db::RecordsetMode::kEdit);
  int count = 0;
  for (; !cells.IsAtEnd(); cells.MoveNext()) ++count;
  cells.Close();
  return count;
}

}  // namespace

std::string CadRestoreLogText(const std::string& library_path, int cell_count,
                              const cad::CadMergeSummary& summary) {
  std::string text = "CAD library " + library_path + ": ";
  if (cell_count < kMinCellsToMerge) {
    return text + "nothing merged (cells in the update image: " + std::to_string(cell_count) + ")";
  }
  return text + cad::FormatCadMergeSummary(summary);
}

int RestoreCadLibrary(const std::string& update_path, const std::string& library_path,
                      bool dry_run) {
  return RestoreCadLibrary(update_path, library_path, nullptr, nullptr, dry_run);
}

int RestoreCadLibrary(const std::string& update_path, const std::string& library_path,
                      std::unique_ptr<ui::ProgressFace> face, cad::CadMergeSummary* summary,
                      bool dry_run) {
  if (summary != nullptr) *summary = cad::CadMergeSummary{};
  std::unique_ptr<db::CADODataBase> update;
  if (!db::OpenLibraryDatabase(update_path, &update)) return 0;
  {
    // Only looked at: a read-only open makes nothing beside the library.
    std::unique_ptr<db::CADODataBase> installed;
    if (!db::OpenLibraryDatabaseForReading(library_path, &installed)) return 0;
    const std::string refusal =
        SortOrderRefusal(installed.get(), "CAD library", library_path, kCadMergeTables);
    if (!refusal.empty()) {
      ReportLine(refusal, dry_run);
      return 1;
    }
  }
  // Without a cell to merge the library is not touched at all.
  const int count = CountCells(update.get());
  if (count < kMinCellsToMerge) {
    ReportLine(CadRestoreLogText(library_path, count, cad::CadMergeSummary{}), dry_run);
    return 1;
  }
  const std::string unchanged = "CAD library " + library_path + ": unchanged: ";
  WorkingCopy copy(library_path);
  platform::Status s = copy.Make();
  if (!s.ok()) {
    ReportLine(unchanged + s.ToString(), false);
    return 1;
  }
  std::unique_ptr<db::CADODataBase> library;
  if (!db::OpenWorkingCopyDatabase(copy.path(), &library)) {
    ReportLine(unchanged + "the working copy " + copy.path() + " cannot be opened", false);
    return 1;
  }

  cad::CadMergeSummary merged;
  {
    ui::CProgressWindow progress(0, std::move(face));
    progress.CreateModeless();
    progress.SetRange(0, count);
    progress.ShowWindow();
    progress.SetPosition(0);
    int counter = 0;
    merged = cad::MergeCadCells(*update, *library, progress, counter);
    progress.DestroyWindow();
  }
  if (summary != nullptr) *summary = merged;

  std::string why;
  const bool closed = CloseWorkingCopy(library.get(), &why);
  update.reset();
  library.reset();
  if (!closed) {
    copy.Discard();
    ReportLine(unchanged + why, false);
    return 1;
  }
  const std::string text = CadRestoreLogText(library_path, count, merged);
  if (dry_run) {
    copy.Discard();
    ReportLine(text, true);
    ReportLine("CAD dry run: " + library_path + " not changed", true);
    return 1;
  }
  ReportLine(text, false);
  s = copy.ReplaceLibrary();
  if (!s.ok()) ReportLine("CAD library " + library_path + ": " + s.ToString(), false);
  return 1;
}
