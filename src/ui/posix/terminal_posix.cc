#include <unistd.h>

#include "ui/terminal_face.h"

namespace ui {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace ui
