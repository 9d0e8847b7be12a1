#include "app/ceramic_restore.h"

int RestoreCeramicLibrary(const std::string& update_path, const std::string& library_path) {
  (void)update_path;
  (void)library_path;
  return 1;
}
