// TerminalFace: a progress window drawn as one line of a terminal,
//   "Progress [##########..........]  50% 7/14"
// redrawn in place while the work runs and ended with a new line when the
// window closes.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "ui/progress_face.h"

namespace ui {

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

class TerminalFace final : public ProgressFace {
 public:
  // Draws on out, which must stay open while the face lives.
  explicit TerminalFace(std::FILE* out);
  void Open(const ProgressView& view) override;
  void Update(const ProgressView& view) override;
  void Close() override;

  // The line drawn for view (without the carriage return).
  static std::string Line(const ProgressView& view);

 private:
  void Draw(const std::string& line);

  std::FILE* out_;
  std::string last_line_;
  std::chrono::steady_clock::time_point last_draw_;
  bool open_ = false;
};

}  // namespace ui
