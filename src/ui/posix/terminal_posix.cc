/*
 * Gives SystemFace its POSIX answers: no window, and whether standard error is a terminal.
 */
#include <unistd.h>

#include "ui/terminal_face.h"

namespace ui {

std::unique_ptr<ProgressFace> MakeWindowFace() { return nullptr; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace ui
