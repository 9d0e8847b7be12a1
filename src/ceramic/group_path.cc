/*
 * Reproduces a group's position in table tree of one library in another, by group names.
 * GetGroupPath climbs the parent links and delivers the topmost group first; MatchGroupPath
 * follows that order, finding or saving each group under the one before it.
 */
#include "ceramic/group_path.h"

#include <unordered_set>

#include "ceramic/statement_text.h"
#include "sql/datum.h"

namespace ceramic {

namespace {
constexpr char kSelectGroupById[] = "select * from tree where groupid=%d";
}  // namespace

std::string GroupLookupStatement(const std::string& groupname, int parentid) {
  return "select * from tree where groupname=" + sql::QuoteText(groupname) +
         " and parentid=" + std::to_string(parentid);
}

void GetGroupPath(GroupPath& path, int dbIndex, int groupid) {
  GroupRecord scratch;
  if (LoadFirstGroup(dbIndex, FormatKeyStatement(kSelectGroupById, groupid), scratch) == 0) return;
  path.push_back(scratch);
  std::unordered_set<int32_t> on_path = {scratch.groupid};
  for (;;) {
    // Copied out because the next load reuses scratch.
    const int32_t parent = scratch.parentid;
    if (on_path.count(parent) != 0) return;  // a cycle of parent links ends here
    if (LoadFirstGroup(dbIndex, FormatKeyStatement(kSelectGroupById, parent), scratch) == 0) return;
    // A row read under another key than asked (cannot happen with a sound
    // engine) must not start an endless walk either.
    if (on_path.count(scratch.groupid) != 0) return;
    on_path.insert(scratch.groupid);
    // Inserting at the front keeps the top first: for 7 under 3 under 1 the path grows from {7} to
    // {3, 7} to {1, 3, 7}.
    path.insert(path.begin(), scratch);
  }
}

int MatchGroupPath(const GroupPath& path, int dbIndex, GroupMatchTally* tally) {
  int parent = 0;
  for (const GroupRecord& element : path) {
    GroupRecord found;
    if (LoadFirstGroup(dbIndex, GroupLookupStatement(element.groupname, parent), found) != 0) {
      parent = found.groupid;
      continue;
    }
    GroupRecord created = element;
    // The element's own parentid is a key of the library it was read from, so the key found here
    // replaces it.
    created.parentid = parent;
    bool inserted = false;
    parent = SaveGroup(dbIndex, created, &inserted);
    if (tally != nullptr && parent != 0) ++(inserted ? tally->created : tally->rewritten);
  }
  return parent;
}

}  // namespace ceramic
