// The progress line of `jetdb import` on a terminal:
//   "import [###############...............] 5000/10000 rows, 8200 rows/s"
// drawn in place, at most ten times a second, once the import has run for a
// second (shorter imports show nothing).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tools {

class ImportProgress {
 public:
  // draw: whether to draw at all (standard error is a terminal). out must
  // stay open while the object lives.
  ImportProgress(bool draw, std::FILE* out);

  void Update(uint64_t done, uint64_t total);
  // Draws the last count and ends the line, if a line was drawn.
  void Finish();

  // The line for done of total rows after `seconds` (no carriage return).
  // A done past total (the total is counted ahead) shows a full bar.
  static std::string Line(uint64_t done, uint64_t total, double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(Clock::time_point now);

  bool draw_;
  std::FILE* out_;
  bool drawn_ = false;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace tools
