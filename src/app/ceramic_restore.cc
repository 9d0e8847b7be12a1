#include "app/ceramic_restore.h"

#include "app/library_sort_order.h"
#include "app/task_messages.h"
#include "ceramic/compact_library.h"
#include "ceramic/merge_library.h"
#include "ceramic/merge_log.h"
#include "db/library_table.h"
#include "platform/file_system.h"
#include "platform/message_box.h"

namespace {

// The temporary folder without its trailing separator, so that file paths
// joined to it have one separator.
bool FileFolder(std::string* folder) {
  platform::Status s = platform::FileSystem::Default()->TemporaryFolder(folder);
  if (!s.ok()) {
    ceramic::AppendLogLine("ceramic merge not run: no temporary folder: " + s.ToString());
    return false;
  }
  while (folder->size() > 1 && (folder->back() == '/' || folder->back() == '\\')) folder->pop_back();
  return true;
}

}  // namespace

int RestoreCeramicLibrary(const std::string& update_path, const std::string& library_path) {
  if (db::RegisterLibrary(update_path) == 0) {
    platform::ShowMessage(FormatText(NarrowMessage(kOpenDatabaseFailedMessage).c_str(), update_path));
    return 0;
  }
  if (db::RegisterLibrary(library_path) == 0) {
    platform::ShowMessage(FormatText(NarrowMessage(kOpenDatabaseFailedMessage).c_str(), library_path));
    return 0;
  }
  const std::string refusal =
      SortOrderRefusal(db::CurrentLibrary(), "ceramic library", library_path, kCeramicMergeTables);
  if (!refusal.empty()) {
    ceramic::AppendLogLine(refusal);
    db::FinishLibraryWrites();
    return 1;
  }
  std::string folder;
  if (!FileFolder(&folder)) return 1;
  if (db::SetAllFileFolders(folder) == 0) {
    ceramic::AppendLogLine("ceramic merge not run: cannot use the file folder " + folder);
    return 1;
  }

  ceramic::MergeTally tally;
  ceramic::MergeLibrary(&tally);
  ceramic::AppendLogLine(ceramic::MergeSummary(tally, folder));
  // The installed library is compacted in place; a compaction that fails
  // leaves it as the merge left it, and only the log says why.
  const platform::Status compacted = ceramic::CompactLibraryFile(library_path, "");
  if (!compacted.ok()) ceramic::AppendLogLine("ceramic compaction skipped: " + compacted.ToString());
  // The libraries stay open until the process ends, which never closes
  // them: their changes go into the files now, so that every reader finds
  // them there and no log file is left beside them.
  std::string failure;
  if (db::FinishLibraryWrites(&failure) == 0) {
    ceramic::AppendLogLine("ceramic merge: writes not finished: " + failure);
  }
  return 1;
}
