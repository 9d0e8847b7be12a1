#include "app/cad_restore.h"

int RestoreCadLibrary(const std::string& update_path, const std::string& library_path) {
  (void)update_path;
  (void)library_path;
  return 1;
}
