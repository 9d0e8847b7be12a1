// The restore half of the ceramic library task.
//
// Opens the update image and then the installed library into the
// open-library table (positions 0 and 1, where they stay until the process
// ends), makes the program's temporary folder their file folder, merges the
// update image into the installed library (ceramic/merge_library.h), ends
// writing through both (their files then hold every change, no log file is
// left) and compacts the installed library. With <log>, one summary line of
// the merge is appended to the log. A library with a text index in a sort
// order the engine cannot compute on a table the merge writes is left as it
// is, and the log's one line says why (library_sort_order.h).
#pragma once

#include <string>

// Returns 1 when both databases were opened (whatever the merge and the
// compaction met), 0 after "打开数据库文件%s失败" naming the one that could not
// be opened. Without a temporary folder the merge does not run (the reason
// is logged) and the result is 1.
int RestoreCeramicLibrary(const std::string& update_path, const std::string& library_path);
