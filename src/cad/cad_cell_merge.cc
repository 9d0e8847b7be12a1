/*
 * Brings the cells of one open database into another in a single forward pass over the source
 * rows. A lookup in the target decides between update and insert; an insert first has its source
 * group translated to a target group through GetCadGroupChain and MatchCadGroupChain, and that
 * answer is kept for the rest of the run. Once the statement has run, a second, editable lookup of
 * the same location writes info. A cell that fails goes to Skip and the loop moves on.
 */
#include "cad/cad_cell_merge.h"

#include <cstdint>
#include <unordered_map>

#include "cad/cad_group_chain.h"
#include "cad/cad_statements.h"
#include "db/ado_recordset.h"
#include "sql/datum.h"

namespace cad {

namespace {

// One cell as read from the source.
struct CellFields {
  // Holds the source's key until the insert path replaces it with the target's key.
  int32_t groupid = 0;
  std::string location;
  std::string name;
  int issue = 0;
  std::string user_mode;
  std::string info;
};

CellFields ReadCell(db::CADORecordset& row) {
  CellFields cell;
  row.ReadColumn(std::string(kGroupIdColumn), &cell.groupid);
  row.ReadColumn(std::string(kCellLocationColumn), &cell.location);
  row.ReadColumn(std::string(kCellNameColumn), &cell.name);
  row.ReadColumnInt16(std::string(kCellIssueColumn), &cell.issue);
  row.ReadColumn(std::string(kUserModeColumn), &cell.user_mode);
  row.ReadColumn(std::string(kInfoColumn), &cell.info);
  // Filled in at reading time, so the info step at the end of the merge loop needs no case for an
  // empty text.
  if (cell.info.empty()) cell.info = kBlankInfo;
  return cell;
}

// The description line of a database error text, else the whole text.
std::string ErrorDescription(const std::string& error_text) {
  static constexpr char kDescription[] = "Description = ";
  size_t at = error_text.find(kDescription);
  if (at == std::string::npos) return error_text;
  // sizeof counts the terminating null as well, so 15 - 1 steps over the 14 characters of the
  // label.
  at += sizeof kDescription - 1;
  // Without a later newline, find returns npos, and npos - at is still longer than the rest, so
  // substr takes everything to the end. In "Description = Disk full\nSource" at is 14, the newline
  // is at 23, and the 9 characters "Disk full" come back.
  return error_text.substr(at, error_text.find('\n', at) - at);
}

// The count keeps growing after the notes are full: 25 skipped cells give skipped 25 and 20 notes.
void Skip(CadMergeSummary& summary, const std::string& location, const std::string& why) {
  ++summary.skipped;
  if (summary.notes.size() < kMaxSkipNotes)
    summary.notes.push_back(sql::QuoteText(location) + ": " + why);
}

}  // namespace

CadMergeSummary MergeCadCells(db::CADODataBase& source, db::CADODataBase& target,
                              ui::CProgressWindow& progress, int& counter) {
  CadMergeSummary summary;
  db::CADORecordset source_cells(&source);
  // Serves both lookups of a cell, and is closed before a statement runs on the target.
  db::CADORecordset target_cells(&target);
  // The target group each source group came to, for the later cells of the
  // same group: only this merge changes the target's groups meanwhile, and
  // it never takes one away.
  std::unordered_map<int32_t, int32_t> matched_groups;
  source_cells.Open(kAllCellsStatement, db::RecordsetMode::kRead);
  for (; !source_cells.IsAtEnd(); source_cells.MoveNext()) {
    // Done ahead of the skips below, so a skipped cell moves the progress too.
    progress.SetPosition(counter);
    ++counter;
    CellFields cell = ReadCell(source_cells);

    const db::StatementValues at_location = db::StatementValues().Text(cell.location);
    target_cells.Open(kCellLookupStatement, db::RecordsetMode::kRead, at_location);
    bool present = !target_cells.IsAtEnd();
    target_cells.Close();

    const char* statement = nullptr;
    db::StatementValues values;
    if (present) {
      statement = kCellUpdateStatement;
      values.Text(cell.name).Text(cell.user_mode).Text(cell.location);
    } else {
      auto matched = matched_groups.find(cell.groupid);
      if (matched != matched_groups.end()) {
        cell.groupid = matched->second;
      } else {
        // MatchCadGroupChain overwrites cell.groupid, so the source key is saved here to index the
        // map. If source group 12 becomes 40, later new cells of group 12 are inserted with 40
        // without another walk.
        const int32_t source_group = cell.groupid;
        CadGroupChain chain;
        GetCadGroupChain(&source, cell.groupid, chain);
        // A source group without a row gives an empty chain, which succeeds with groupid 0.
        if (!MatchCadGroupChain(&target, cell.groupid, std::move(chain), &summary.groups_created)) {
          Skip(summary, cell.location,
               "its group could not be created: " + ErrorDescription(target.GetLastErrorText()));
          // Nothing enters the map on failure, so the next new cell of this group tries again.
          continue;
        }
        matched_groups.emplace(source_group, cell.groupid);
      }
      statement = kCellInsertStatement;
      values.Integer(cell.groupid)
          .Text(cell.location)
          .Text(cell.name)
          .Integer(cell.issue)
          .Text(cell.user_mode);
    }
    if (!target.Execute(statement, values)) {
      Skip(summary, cell.location,
           std::string(present ? "update" : "insert") +
               " failed: " + ErrorDescription(target.GetLastErrorText()));
      continue;
    }
    // Counted as soon as the statement has run; the info step below does not change the counts.
    ++(present ? summary.updated : summary.inserted);

    target_cells.Open(kCellLookupStatement, db::RecordsetMode::kEdit, at_location);
    if (!target_cells.IsAtEnd()) {
      target_cells.BeginEdit();
      target_cells.WriteColumn(std::string(kInfoColumn), cell.info);
      target_cells.Commit();
    }
    target_cells.Close();
  }
  source_cells.Close();
  return summary;
}

std::string FormatCadMergeSummary(const CadMergeSummary& summary) {
  std::string text = "cells updated " + std::to_string(summary.updated) + ", inserted " +
                     std::to_string(summary.inserted) + ", skipped " +
                     std::to_string(summary.skipped) + "; groups created " +
                     std::to_string(summary.groups_created);
  for (const std::string& note : summary.notes) text += "; skipped " + note;
  return text;
}

}  // namespace cad
