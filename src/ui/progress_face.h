// ProgressFace: how a progress window looks on this system.
//
// CProgressWindow keeps the state (range, bar, percentage text) and tells its
// face when something the user sees has changed. Faces: the terminal face
// (terminal_face.h), none at all when there is nowhere to draw, and on
// Windows the dialog.
#pragma once

#include <memory>
#include <string>

namespace ui {

// What the window shows at one moment.
struct ProgressView {
  std::string title;    // "Progress"
  std::string text;     // the percentage text, e.g. "37%" (" 0 %" before any position)
  int bar_low = 0;      // the bar's own bounds (16 bits each)
  int bar_high = 100;
  int bar_pos = 0;
  int range_low = 0;    // the caller's full range
  int range_high = 100;
  int pos = 0;          // the last position set, range_low before any
};

class ProgressFace {
 public:
  virtual ~ProgressFace() = default;
  // The window now exists and shows view.
  virtual void Open(const ProgressView& view) = 0;
  // view has changed.
  virtual void Update(const ProgressView& view) = 0;
  // Handles what the user did meanwhile (window messages on Windows).
  virtual void ProcessMessages() {}
  // The window is gone.
  virtual void Close() = 0;
  // False when Open could make no window (the Win32 dialog); the progress
  // window then has none and does nothing.
  virtual bool HasWindow() const { return true; }
};

// The system's windowed face (the Win32 dialog), or nullptr on a system
// without windows (POSIX), where the terminal face is used.
std::unique_ptr<ProgressFace> MakeWindowFace();

}  // namespace ui
