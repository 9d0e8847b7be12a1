// RestoreCeramicLibrary (contract in ceramic_restore.h).
//
// File operations, in order (L = the installed library):
//   1. open upgrade.mdb (position 0); open L read-only, look, close it
//   2. delete what a killed run left: L.restoring-log, L.restoring.compacting-log,
//      L.restoring.compacting, L.restoring
//   3. copy L to L.restoring (created new; not synced: it is thrown away
//      unless the restore finishes)
//   4. open L.restoring (position 1) as a working copy (no log: pages go
//      into it as the merge commits), merge into it, close it: the last
//      pages written, not synced (step 6 syncs the file it puts in place)
//   5. compact L.restoring in place: the engine writes
//      L.restoring.compacting, checks and syncs it, renames it over
//      L.restoring and syncs the folder (on failure L.restoring stays as
//      the merge left it)
//   6. sync L.restoring, give it L's permissions, rename it over L, sync
//      the folder
// A failure in 2-4 deletes the L.restoring files and leaves L as it was.
// A dry run stops after 5 and deletes them too.
#include "app/ceramic_restore.h"

#include <memory>

#include "app/library_sort_order.h"
#include "app/task_messages.h"
#include "app/working_copy.h"
#include "ceramic/compact_library.h"
#include "ceramic/merge_library.h"
#include "ceramic/merge_log.h"
#include "db/library_table.h"
#include "platform/file_system.h"
#include "platform/message_box.h"

namespace {

constexpr char kUnchanged[] = "ceramic restore: the library is unchanged: ";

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

// Ends the writes of every library of the open-library table when the
// restore returns, whichever way: no log is left beside the update image.
class FinishWritesAtEnd {
 public:
  FinishWritesAtEnd() = default;
  FinishWritesAtEnd(const FinishWritesAtEnd&) = delete;
  FinishWritesAtEnd& operator=(const FinishWritesAtEnd&) = delete;
  ~FinishWritesAtEnd() {
    std::string failure;
    if (db::FinishLibraryWrites(&failure) == 0) {
      ceramic::AppendLogLine("ceramic merge: writes not finished: " + failure);
    }
  }
};

}  // namespace

int RestoreCeramicLibrary(const std::string& update_path, const std::string& library_path,
                          bool dry_run) {
  if (db::RegisterLibrary(update_path) == 0) {
    platform::ShowMessage(FormatText(kOpenDatabaseFailedMessage, update_path));
    return 0;
  }
  FinishWritesAtEnd finish_writes;
  {
    // The installed library is only looked at, never written: a read-only
    // open makes nothing beside it.
    std::unique_ptr<db::CADODataBase> installed;
    if (db::OpenLibraryDatabaseForReading(library_path, &installed) == 0) {
      platform::ShowMessage(
          FormatText(kOpenDatabaseFailedMessage, library_path));
      return 0;
    }
    const std::string refusal =
        SortOrderRefusal(installed.get(), "ceramic library", library_path, kCeramicMergeTables);
    if (!refusal.empty()) {
      ReportLine(refusal, dry_run);
      return 1;
    }
  }
  std::string folder;
  if (!FileFolder(&folder)) return 1;

  WorkingCopy copy(library_path);
  platform::Status s = copy.Make();
  if (!s.ok()) {
    ceramic::AppendLogLine(kUnchanged + s.ToString());
    return 1;
  }
  if (db::RegisterWorkingCopy(copy.path()) == 0) {
    ceramic::AppendLogLine(kUnchanged + std::string("the working copy ") + copy.path() +
                           " cannot be opened");
    return 1;
  }
  db::CADODataBase* target = db::LibraryAt(ceramic::kTargetLibrary);
  if (db::SetAllFileFolders(folder) == 0) {
    target->Close();
    ceramic::AppendLogLine("ceramic merge not run: cannot use the file folder " + folder);
    return 1;
  }

  ceramic::MergeTally tally;
  ceramic::MergeLibrary(&tally);
  std::string why;
  if (!CloseWorkingCopy(target, &why)) {
    copy.Discard();
    ceramic::AppendLogLine(kUnchanged + why);
    return 1;
  }
  ReportLine(ceramic::MergeSummary(tally, folder), dry_run);

  // A compaction that fails leaves the copy as the merge left it, every
  // write of it in the file: that copy takes the library's place.
  const platform::Status compacted = ceramic::CompactLibraryFile(copy.path(), "");
  if (!compacted.ok()) ReportLine("ceramic compaction skipped: " + compacted.ToString(), dry_run);

  if (dry_run) {
    copy.Discard();
    ReportLine("ceramic dry run: " + library_path + " not changed", true);
    return 1;
  }
  s = copy.ReplaceLibrary();
  if (!s.ok()) ceramic::AppendLogLine("ceramic restore: " + s.ToString());
  return 1;
}
