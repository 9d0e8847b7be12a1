// CProgressWindow: a small modeless window with a progress bar and a
// percentage, shown while a merge copies records.
//
// Calling order: construct, CreateModeless, SetRange(0, records), ShowWindow,
// SetPosition(0), SetPosition once per record, destroy. The window offers no
// way to stop the work.
//
// Percentage text after SetPosition(pos): (pos - low) * 100 / (high - low),
// truncated toward zero; any value but 100 is then taken modulo 100, so
// positions beyond high wrap around while high itself shows "100%". The text
// is "<n>%", " 0 %" before the first position, and is written only when it
// changes. The bar takes only the low 16 bits of each bound (0..65535) and
// holds its position within them.
//
// With low equal to high, SetPosition does nothing. Without a window (before
// CreateModeless or after DestroyWindow) SetRange only stores the range and
// SetPosition does nothing.
#pragma once

#include <memory>
#include <string>

#include "ui/progress_face.h"

namespace ui {

// Identifiers of the window's resources.
inline constexpr unsigned kProgressTitleStringId = 102;
inline constexpr char kProgressTitle[] = "Progress";
inline constexpr char kInitialPercentText[] = " 0 %";
inline constexpr int kShowNormal = 5;

class CProgressWindow {
 public:
  // title_id 0 selects the standard title "Progress". face nullptr selects the
  // system's face: on POSIX a bar on standard error when that is a terminal,
  // else nothing visible.
  explicit CProgressWindow(unsigned title_id = 0, std::unique_ptr<ProgressFace> face = nullptr);
  ~CProgressWindow();
  CProgressWindow(const CProgressWindow&) = delete;
  CProgressWindow& operator=(const CProgressWindow&) = delete;

  // Creates the window, visible at once: bar 0 of 0..100, text " 0 %".
  // Returns 1, or 0 when it exists already. owner: none in this program.
  int CreateModeless(void* owner = nullptr);
  // Stores low and high and gives the bar their low 16 bits.
  void SetRange(int low, int high);
  // The window is visible from creation; showing changes nothing.
  void ShowWindow(int command = kShowNormal);
  // Processes waiting messages, moves the bar, updates the text. Returns the
  // bar's previous position.
  int SetPosition(int pos);
  // Destroys the window (the object stays). True when there was one.
  bool DestroyWindow();

  // What the window shows now (for tests and faces).
  bool has_window() const { return open_; }
  const ProgressView& view() const { return view_; }
  // How many times the percentage text has been written since creation.
  int text_writes() const { return text_writes_; }

 private:
  std::unique_ptr<ProgressFace> face_;
  ProgressView view_;
  bool open_ = false;
  int text_writes_ = 0;
};

// The percentage shown for pos in low..high. REQUIRES: low != high.
int ProgressPercent(int pos, int low, int high);
// The text shown for a percentage: "37%".
std::string ProgressText(int percent);
// The bar's bound for a range bound: its low 16 bits.
int ProgressBarBound(int bound);

}  // namespace ui
