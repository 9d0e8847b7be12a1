/*
 * Draws a one-line progress bar that overwrites itself. Update stores the counts and draws only
 * when enough time has passed; Finish draws the stored counts once more and ends the line, so it
 * must come after the last Update.
 */
#include "tools/import_progress.h"

namespace tools {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

ImportProgress::ImportProgress(bool draw, std::FILE* out)
    : draw_(draw), out_(out), start_(Clock::now()) {}

std::string ImportProgress::Line(uint64_t done, uint64_t total, double seconds) {
  // The first test also covers a total of 0, which would otherwise divide by zero. 5000 of 10000
  // gives 30 * 5000 / 10000 = 15.
  const int filled = total <= done ? kBarWidth : static_cast<int>(kBarWidth * done / total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char buf[160];
  std::snprintf(buf, sizeof buf, "import [%s] %llu/%llu rows, %.0f rows/s", bar.c_str(),
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                rate);
  return buf;
}

void ImportProgress::Update(uint64_t done, uint64_t total) {
  if (!draw_) return;
  // Stored before the time check, so Finish shows counts that were never drawn.
  done_ = done;
  total_ = total;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietStart || now - last_ < kRedrawEvery) return;
  Draw(now);
}

void ImportProgress::Finish() {
  if (!drawn_) return;
  Draw(Clock::now());
  std::fputc('\n', out_);
  std::fflush(out_);
  drawn_ = false;
}

void ImportProgress::Draw(Clock::time_point now) {
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The blank clears what a longer earlier line left.
  std::fprintf(out_, "\r%s ", Line(done_, total_, seconds).c_str());
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace tools
