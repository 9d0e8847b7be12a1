/*
 * Carries a group's place in the tree from one database to another. GetCadGroupChain climbs from
 * the group to its topmost parent; MatchCadGroupChain walks the chain backwards, because a name
 * can be looked up only once its parent's key in the target is known. Source keys serve the climb
 * and the cycle test, and only names are matched in the target.
 */
#include "cad/cad_group_chain.h"

#include <algorithm>

#include "cad/cad_statements.h"
#include "db/ado_recordset.h"

namespace cad {

namespace {

bool InChain(const CadGroupChain& chain, uint32_t groupid) {
  return std::any_of(chain.begin(), chain.end(),
                     [&](const CadGroupEntry& entry) { return entry.groupid == groupid; });
}

}  // namespace

void GetCadGroupChain(db::CADODataBase* database, int32_t groupid, CadGroupChain& chain) {
  if (database == nullptr) return;
  db::CADORecordset recordset(database);
  int32_t id = groupid;
  for (;;) {
    recordset.Open(GroupByIdStatement(id), db::RecordsetMode::kRead);
    if (recordset.IsAtEnd()) break;
    int32_t row_groupid = 0;
    int32_t row_upid = 0;
    CadGroupEntry entry;
    recordset.ReadColumn(std::string(kGroupIdColumn), &row_groupid);
    recordset.ReadColumn(std::string(kUpIdColumn), &row_upid);
    recordset.ReadColumn(std::string(kGroupNameColumn), &entry.groupname);
    recordset.Close();
    entry.groupid = static_cast<uint32_t>(row_groupid);
    entry.upid = static_cast<uint32_t>(row_upid);
    chain.push_back(std::move(entry));
    uint32_t up = chain.back().upid;
    // Tested after the entry is added, so a group that is its own parent still yields one entry.
    // With 7 under 3 and 3 at the top the chain is {7, 3}; if 3 named 7 as its parent, it would
    // end at {7, 3} too.
    if (up == 0 || InChain(chain, up)) break;
    id = static_cast<int32_t>(up);
  }
  // Needed for the exit on a missing row, which leaves the recordset open.
  recordset.Close();
}

bool MatchCadGroupChain(db::CADODataBase* database, int32_t& groupid, CadGroupChain chain,
                        int* groups_created) {
  if (database == nullptr) return false;
  // Target key of the group handled last; starting at 0 makes the first lookup search the top
  // level.
  int32_t parent = 0;
  db::CADORecordset recordset(database);
  for (auto entry = chain.rbegin(); entry != chain.rend(); ++entry) {
    recordset.Open(kGroupLookupStatement, db::RecordsetMode::kRead,
                   db::StatementValues().Text(entry->groupname).Integer(parent));
    if (!recordset.IsAtEnd()) {
      recordset.ReadColumn(std::string(kGroupIdColumn), &parent);
      recordset.Close();
      continue;
    }
    recordset.Close();
    if (!database->Execute(kGroupInsertStatement,
                           db::StatementValues().Integer(parent).Text(entry->groupname))) {
      return false;
    }
    if (groups_created != nullptr) ++*groups_created;
    db::QueryColumnMax(database, kGroupTable, kGroupIdColumn, &parent);
  }
  groupid = parent;
  return true;
}

}  // namespace cad
