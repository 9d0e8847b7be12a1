// The restore half of the CAD library task.
//
// Opens the update image (without a password), looks at the installed CAD
// library without writing it (a library whose kvcell or kvgroup has a text
// index in a sort order the engine cannot compute is not merged into at
// all: library_sort_order.h), and copies it to a working copy beside it
// (app/working_copy.h). Then it counts the update image's cells ("select *
// from kvcell" in edit mode; a statement that cannot be run counts as none)
// and, when there is at least one, shows the progress window with the
// range 0 to the count and merges the cells into the copy
// (cad/cad_cell_merge.h). When every write of the merge reached the copy,
// the copy takes the library's place in one rename; when the copy cannot be
// made or the merge's writes fail, the copy is removed and the library
// stays exactly as it was. The installed library is never written in place,
// and no log is ever made beside it. An update image without cells changes
// nothing and shows no window. Both databases are closed before the
// function returns. There is no compaction step for this library.
//
// With a log (the <log> tag, platform/message_box.h) one line sums up what
// the merge did, "CAD library <path>: cells updated 3, inserted 5, skipped
// 0; groups created 2" (and each skipped cell's reason), or why nothing was
// merged; and why the library stayed unchanged. Nothing of it is shown. A
// dry run does everything on the copy, removes it and leaves the library
// unchanged; its summary line goes to the log and to standard output.
#pragma once

#include <memory>
#include <string>

#include "cad/cad_cell_merge.h"
#include "ui/progress_face.h"

// Returns 1 when both databases were opened (whatever the merge met), 0 when
// one could not be opened (the database layer has shown why; the other is
// closed again).
int RestoreCadLibrary(const std::string& update_path, const std::string& library_path,
                      bool dry_run = false);

// The same, the progress window drawn by face (nullptr: the system's face),
// and what the merge did written into *summary when given (all zero when
// nothing was merged).
int RestoreCadLibrary(const std::string& update_path, const std::string& library_path,
                      std::unique_ptr<ui::ProgressFace> face, cad::CadMergeSummary* summary,
                      bool dry_run = false);

// The summary line's text: "CAD library <path>: " followed by the merge
// summary, or by "nothing merged (cells in the update image: <n>)".
std::string CadRestoreLogText(const std::string& library_path, int cell_count,
                              const cad::CadMergeSummary& summary);
