// The Win32 face of the wait cursor: IDC_WAIT while the object lives.
#include "platform/wait_cursor.h"

#include "platform/win32/windows_api.h"

namespace platform {

namespace {
// IDC_WAIT by number: the macro's type follows UNICODE, LoadCursorW's does not.
constexpr WORD kWaitCursorId = 32514;
}  // namespace

WaitCursor::WaitCursor() {
  HCURSOR wait = LoadCursorW(nullptr, MAKEINTRESOURCEW(kWaitCursorId));
  if (wait != nullptr) {
    HCURSOR before = SetCursor(wait);
    // A null previous cursor is kept as the wait cursor itself: restoring
    // it then leaves the arrow to the next mouse move, as Windows does.
    previous_ = before != nullptr ? static_cast<void*>(before) : static_cast<void*>(wait);
  }
}

WaitCursor::~WaitCursor() {
  if (previous_ != nullptr) SetCursor(static_cast<HCURSOR>(previous_));
}

}  // namespace platform
