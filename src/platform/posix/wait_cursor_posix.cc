// The POSIX face of the wait cursor: the program has no cursor to change.
#include "platform/wait_cursor.h"

namespace platform {

WaitCursor::WaitCursor() = default;
WaitCursor::~WaitCursor() = default;

}  // namespace platform
