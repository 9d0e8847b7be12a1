// CadGroupEntry and CadGroupChain: a cell's group path read from one CAD
// library, and the same path found or created by names in another.
//
// kvgroup rows form a tree: groupid is the key (handed out by the database,
// increasing), upid the parent's groupid (0 at the top), groupname the name
// by which a group is known under its parent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/ado_database.h"

namespace cad {

// One group as read from the source library.
struct CadGroupEntry {
  uint32_t groupid = 0;
  uint32_t upid = 0;
  std::string groupname;
};

// A cell's own group first, then each parent in turn, the topmost group
// found last. Empty when the cell's group is not in the library.
using CadGroupChain = std::vector<CadGroupEntry>;

// Appends to chain (empty at the call) the group path of groupid read from
// database: "select * from kvgroup where groupid=%d", then the same for each
// upid until an upid of 0 or a group that is missing. A upid naming a group
// already in the chain ends it there (a cycle in the tree). A lookup that
// cannot be run yields nothing (the database layer shows its error text).
// A null database leaves the chain unchanged.
void GetCadGroupChain(db::CADODataBase* database, int32_t groupid, CadGroupChain& chain);

// Finds or creates in database the groups of chain by names, from the last
// (topmost) entry, matched among the top-level groups (upid 0), down to the
// first: a group with the entry's groupname under the group found before it,
// else a new kvgroup row (upid, groupname) whose groupid is then taken as
// the table's largest. On success writes the groupid matching the chain's
// first entry into groupid (0 for an empty chain), adds the number of groups
// created to *groups_created when given, and returns true. Returns false,
// groupid unchanged, when a group insert did not run (or database is null); the groups created
// before it stay and are counted.
bool MatchCadGroupChain(db::CADODataBase* database, int32_t& groupid, CadGroupChain chain,
                        int* groups_created = nullptr);

}  // namespace cad
