// The restore half of the ceramic library task.
//
// Opens the update image and then the installed library into the
// open-library table (positions 0 and 1), makes the temporary folder their
// file folder, merges the update image into the installed library and
// compacts it.
//
// Not yet in place: until the database engine and the merge are, this
// returns 1 and changes nothing.
#pragma once

#include <string>

// Returns 1 when both databases were opened (whatever the merge and the
// compaction met), 0 after "打开数据库文件%s失败" naming the one that could not
// be opened.
int RestoreCeramicLibrary(const std::string& update_path, const std::string& library_path);
