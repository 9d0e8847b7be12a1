// The restore half of the CAD library task.
//
// Opens the update image and the installed CAD library, counts the update
// image's cells and, when there are two or more, merges them into the
// installed library with the progress window shown; then closes both.
//
// Not yet in place: until the database engine and the cell merge are, this
// returns 1 and changes nothing.
#pragma once

#include <string>

// Returns 1 when both databases were opened (whatever the merge met), 0 when
// one could not be opened.
int RestoreCadLibrary(const std::string& update_path, const std::string& library_path);
