/*
 * Turns each ProgressView into one text line and rewrites it in place on out_. Open draws at once,
 * Update drops lines that would show nothing new or come too soon, and Close ends the line.
 * last_line_ and last_draw_ record what was drawn and when, for Update to compare against.
 */
#include "ui/terminal_face.h"

#include <algorithm>
#include <cstdint>

namespace ui {

namespace {
constexpr int kBarCells = 30;
constexpr char kFilledCell = '#';
constexpr char kEmptyCell = '.';
// A line that changes only in its count is redrawn at most this often.
constexpr std::chrono::milliseconds kRedrawInterval{100};
}  // namespace

TerminalFace::TerminalFace(std::FILE* out) : out_(out) {}

std::string TerminalFace::Line(const ProgressView& view) {
  int64_t span = int64_t{view.bar_high} - view.bar_low;
  // Multiplying first keeps the fraction: bar 0..14 at 7 gives 7 * 30 / 14 = 15 cells. A range of
  // 0..65536 has both 16-bit bounds 0, so the zero span must not be divided by.
  int64_t filled = span <= 0 ? 0 : (int64_t{view.bar_pos} - view.bar_low) * kBarCells / span;
  filled = std::clamp<int64_t>(filled, 0, kBarCells);
  std::string line = view.title.empty() ? std::string() : view.title + " ";
  line += "[";
  line.append(static_cast<size_t>(filled), kFilledCell);
  line.append(static_cast<size_t>(kBarCells - filled), kEmptyCell);
  line += "] ";
  std::string text = view.text;
  // Padding to the width of "100%" keeps the count from shifting.
  if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
  line += text;
  // The count uses the full range, so it stays right where the bar's bounds are cut to 16 bits.
  line += " " + std::to_string(int64_t{view.pos} - view.range_low) + "/" +
          std::to_string(int64_t{view.range_high} - view.range_low);
  return line;
}

void TerminalFace::Open(const ProgressView& view) {
  open_ = true;
  last_line_.clear();
  Draw(Line(view));
}

void TerminalFace::Update(const ProgressView& view) {
  if (!open_) return;
  std::string line = Line(view);
  if (line == last_line_) return;
  // Redraw at once when the bar or the percentage moved, else now and then.
  bool count_only = line.size() == last_line_.size() &&
                    line.compare(0, line.rfind(' '), last_line_, 0, last_line_.rfind(' ')) == 0;
  // Going from 700/2000 to 701/2000 with the same bar and percentage waits for the interval. The
  // position at range_high is exempt, as no later update may come to show it.
  if (count_only && std::chrono::steady_clock::now() - last_draw_ < kRedrawInterval &&
      view.pos != view.range_high) {
    return;
  }
  Draw(line);
}

void TerminalFace::Close() {
  if (!open_) return;
  open_ = false;
  std::fputs("\n", out_);
  std::fflush(out_);
}

void TerminalFace::Draw(const std::string& line) {
  std::fputs("\r", out_);
  std::fputs(line.c_str(), out_);
  std::fputs("\x1b[K", out_);  // clear what a longer earlier line left
  std::fflush(out_);
  last_line_ = line;
  last_draw_ = std::chrono::steady_clock::now();
}

}  // namespace ui
