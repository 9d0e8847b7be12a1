#include "app/cad_restore.h"

#include "app/library_sort_order.h"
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

// Appends one line to the <log> file, in the form of the message lines;
// line breaks in text become blanks.
void LogLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  platform::LogLine(text);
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

int RestoreCadLibrary(const std::string& update_path, const std::string& library_path) {
  return RestoreCadLibrary(update_path, library_path, nullptr, nullptr);
}

int RestoreCadLibrary(const std::string& update_path, const std::string& library_path,
                      std::unique_ptr<ui::ProgressFace> face, cad::CadMergeSummary* summary) {
  if (summary != nullptr) *summary = cad::CadMergeSummary{};
  std::unique_ptr<db::CADODataBase> update;
  if (!db::OpenLibraryDatabase(update_path, &update)) return 0;
  std::unique_ptr<db::CADODataBase> library;
  if (!db::OpenLibraryDatabase(library_path, &library)) return 0;
  const std::string refusal =
      SortOrderRefusal(library.get(), "CAD library", library_path, kCadMergeTables);
  if (!refusal.empty()) {
    LogLine(refusal);
    return 1;
  }

  int count = CountCells(update.get());
  cad::CadMergeSummary merged;
  if (count >= kMinCellsToMerge) {
    ui::CProgressWindow progress(0, std::move(face));
    progress.CreateModeless();
    progress.SetRange(0, count);
    progress.ShowWindow();
    progress.SetPosition(0);
    int counter = 0;
    merged = cad::MergeCadCells(*update, *library, progress, counter);
    progress.DestroyWindow();
  }
  LogLine(CadRestoreLogText(library_path, count, merged));
  if (summary != nullptr) *summary = merged;

  update.reset();
  library.reset();
  return 1;
}
