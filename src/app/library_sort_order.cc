#include "app/library_sort_order.h"

#include <vector>

#include "db/ado_database.h"
#include "jet/check/sort_order_check.h"

std::string SortOrderRefusal(db::CADODataBase* library, const std::string& label,
                             const std::string& library_path, std::span<const char* const> tables) {
  const std::string prefix = label + " " + library_path + ": nothing merged: ";
  if (library == nullptr || library->database() == nullptr) return prefix + "the library is not open";
  const std::vector<std::string> names(tables.begin(), tables.end());
  jet::UncomputableTextIndex index;
  bool found = false;
  platform::Status s = jet::FindUncomputableTextIndex(library->database(), names, &index, &found);
  if (!s.ok()) return prefix + s.ToString();
  if (!found) return "";
  return prefix + "its index '" + index.index + "' of table '" + index.table +
         "' sorts text in sort order " + std::to_string(index.sort_order) +
         ", whose keys this program cannot write; convert the library to the General sort order "
         "with \"jetdb compact --sort-order general " + library_path +
         "\" and run the restore again";
}
