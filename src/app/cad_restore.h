// The restore half of the CAD library task.
//
// Opens the update image and then the installed CAD library (each without
// a password), counts the update image's cells ("select * from kvcell" in
// edit mode; a statement that cannot be run counts as none) and, when there
// is at least one, shows the progress window with the range 0 to the count
// and merges the cells into the installed library (cad/cad_cell_merge.h).
// An update image without cells changes nothing and shows no window; a
// library whose kvcell or kvgroup has a text index in a sort order the
// engine cannot compute is not merged into at all (library_sort_order.h).
// Then both databases are closed, the update image first. There is no
// compaction step for this library.
//
// With a log (the <log> tag, platform/message_box.h) one line sums up what
// the merge did, "CAD library <path>: cells updated 3, inserted 5, skipped
// 0; groups created 2" (and each skipped cell's reason), or why nothing was
// merged. Nothing of it is shown.
#pragma once

#include <memory>
#include <string>

#include "cad/cad_cell_merge.h"
#include "ui/progress_face.h"

// Returns 1 when both databases were opened (whatever the merge met), 0 when
// one could not be opened (the database layer has shown why; the other is
// closed again).
int RestoreCadLibrary(const std::string& update_path, const std::string& library_path);

// The same, the progress window drawn by face (nullptr: the system's face),
// and what the merge did written into *summary when given (all zero when
// nothing was merged).
int RestoreCadLibrary(const std::string& update_path, const std::string& library_path,
                      std::unique_ptr<ui::ProgressFace> face, cad::CadMergeSummary* summary);

// The summary line's text: "CAD library <path>: " followed by the merge
// summary, or by "nothing merged (cells in the update image: <n>)".
std::string CadRestoreLogText(const std::string& library_path, int cell_count,
                              const cad::CadMergeSummary& summary);
