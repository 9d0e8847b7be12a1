// The restore half of the ceramic library task.
//
// The installed library is never written in place. The restore opens the
// update image into the open-library table (position 0) and looks at the
// installed library without writing it; a library with a text index in a
// sort order the engine cannot compute on a table the merge writes is left
// as it is, and the log's one line says why (library_sort_order.h).
// Otherwise it copies the library to a working copy beside it
// (app/working_copy.h), opens the copy as position 1, makes the program's
// temporary folder their file folder and merges the update image into the
// copy (ceramic/merge_library.h). When every write of the merge reached the
// copy, the copy is compacted (ceramic/compact_library.h) and put in the
// library's place with one rename; a compaction that fails leaves the merged
// copy to take the library's place. When the copy cannot be made, or the
// merge's writes fail (a full disk, a read-only folder), the copy is removed
// and the library stays exactly as it was. With <log>, the merge's summary
// line and every reason are appended to the log.
//
// A dry run does all of it on the copy except the last rename: the copy is
// removed, the library is unchanged, and the summary lines go to the log
// and to standard output.
#pragma once

#include <string>

// Returns 1 when both databases were opened (whatever the merge and the
// compaction met), 0 after "打开数据库文件%s失败" naming the one that could not
// be opened. Without a temporary folder the merge does not run (the reason
// is logged) and the result is 1.
int RestoreCeramicLibrary(const std::string& update_path, const std::string& library_path,
                          bool dry_run = false);
