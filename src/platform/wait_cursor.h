// WaitCursor: the busy (hourglass) cursor for the length of a scope.
//
//   {
//     platform::WaitCursor busy;   // the wait cursor is shown
//     ... long work ...
//   }                              // the cursor before it is back
//
// Win32: SetCursor(LoadCursor(nullptr, IDC_WAIT)), and the previous cursor
// restored on destruction. POSIX has no cursor of ours to change: nothing
// happens there.
#pragma once

namespace platform {

class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

  // Whether the wait cursor was put up (always false on POSIX).
  bool shown() const { return previous_ != nullptr; }

 private:
  void* previous_ = nullptr;  // the cursor to restore (an HCURSOR on Win32)
};

}  // namespace platform
