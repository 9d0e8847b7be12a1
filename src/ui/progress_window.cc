#include "ui/progress_window.h"

#include <algorithm>
#include <cstdint>

#include "ui/terminal_face.h"

namespace ui {

namespace {

constexpr int kPercentEnd = 100;
constexpr uint32_t kBarBoundMask = 0xFFFF;

// A face that shows nothing: no terminal to draw on.
class NoFace final : public ProgressFace {
 public:
  void Open(const ProgressView&) override {}
  void Update(const ProgressView&) override {}
  void Close() override {}
};

std::unique_ptr<ProgressFace> SystemFace() {
  if (std::unique_ptr<ProgressFace> window = MakeWindowFace()) return window;
  if (StandardErrorIsTerminal()) return std::make_unique<TerminalFace>(stderr);
  return std::make_unique<NoFace>();
}

}  // namespace

int ProgressPercent(int pos, int low, int high) {
  // Wide arithmetic: the same answer as 32 bits wherever 32 bits suffice,
  // and no overflow where they do not.
  int64_t percent = (int64_t{pos} - low) * kPercentEnd / (int64_t{high} - low);
  if (percent != kPercentEnd) percent %= kPercentEnd;
  return static_cast<int>(percent);
}

std::string ProgressText(int percent) { return std::to_string(percent) + "%"; }

int ProgressBarBound(int bound) { return static_cast<int>(static_cast<uint32_t>(bound) & kBarBoundMask); }

CProgressWindow::CProgressWindow(unsigned title_id, std::unique_ptr<ProgressFace> face)
    : face_(face != nullptr ? std::move(face) : SystemFace()) {
  if (title_id == 0) title_id = kProgressTitleStringId;
  // The only string this window knows; another id leaves the title empty.
  if (title_id == kProgressTitleStringId) view_.title = kProgressTitle;
}

CProgressWindow::~CProgressWindow() { DestroyWindow(); }

int CProgressWindow::CreateModeless(void* owner) {
  (void)owner;  // never given in this program
  if (open_) return 0;
  // The dialog starts with the bar's standard range; callers set theirs next.
  view_.bar_low = ProgressBarBound(view_.range_low);
  view_.bar_high = ProgressBarBound(view_.range_high);
  view_.bar_pos = view_.bar_low;
  view_.pos = view_.range_low;
  view_.text = kInitialPercentText;
  text_writes_ = 0;
  open_ = true;
  face_->Open(view_);
  if (!face_->HasWindow()) {
    open_ = false;
    return 0;
  }
  return 1;
}

void CProgressWindow::SetRange(int low, int high) {
  view_.range_low = low;
  view_.range_high = high;
  if (!open_) return;
  view_.bar_low = ProgressBarBound(low);
  view_.bar_high = ProgressBarBound(high);
  view_.bar_pos = std::clamp(view_.bar_pos, view_.bar_low, std::max(view_.bar_low, view_.bar_high));
  face_->Update(view_);
}

void CProgressWindow::ShowWindow(int command) { (void)command; }

int CProgressWindow::SetPosition(int pos) {
  if (!open_) return 0;
  if (view_.range_low == view_.range_high) return view_.bar_pos;
  face_->ProcessMessages();

  int previous = view_.bar_pos;
  view_.bar_pos = std::clamp(pos, view_.bar_low, std::max(view_.bar_low, view_.bar_high));
  view_.pos = pos;

  std::string text = ProgressText(ProgressPercent(pos, view_.range_low, view_.range_high));
  if (text != view_.text) {
    view_.text = std::move(text);
    ++text_writes_;
  }
  face_->Update(view_);
  return previous;
}

bool CProgressWindow::DestroyWindow() {
  if (!open_) return false;
  open_ = false;
  face_->Close();
  return true;
}

}  // namespace ui
