// GroupPath: the chain of category groups from a top-level group down to
// one group, read in one library and found or created by names in another.
#pragma once

#include <string>
#include <vector>

#include "ceramic/group_record.h"

namespace ceramic {

// Full copies of tree rows, highest ancestor first, the group itself last.
using GroupPath = std::vector<GroupRecord>;

// What MatchGroupPath did to the library it extended.
struct GroupMatchTally {
  int created = 0;    // groups inserted
  int rewritten = 0;  // groups that had the element's groupid, rewritten and moved
};

// Fills path (expected empty) with the group `groupid` of library dbIndex
// and its ancestors, walking parentid upwards until a parentid names no
// group ("select * from tree where groupid=%d"), or names a group already
// on the path (a cycle of parent links). Empty when the group is missing.
void GetGroupPath(GroupPath& path, int dbIndex, int groupid);

// Follows path downwards in library dbIndex: each element is looked up by
// its groupname among the children of the group found for the element
// before (the first among the top-level groups, parentid 0); the first row
// found is taken, and a missing element is saved there with SaveGroup (its
// own groupid kept; a target group with that groupid is rewritten and moved
// instead). Returns the groupid found or made for the last element; 0 for
// an empty path. A failed save continues among the top-level groups.
int MatchGroupPath(const GroupPath& path, int dbIndex, GroupMatchTally* tally = nullptr);

// "select * from tree where groupname='<name>' and parentid=<parent>", the
// name's quotes doubled.
std::string GroupLookupStatement(const std::string& groupname, int parentid);

}  // namespace ceramic
