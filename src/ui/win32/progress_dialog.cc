// The Win32 face of the progress window: the modeless dialog of template
// IDD_PROGRESS (progress.rc) with a progress bar control.
//
// The dialog is also the program's message pump: ProcessMessages empties the
// thread's queue each time a position is set, so the window stays painted
// while a merge runs without a message loop of its own. Enter and Escape
// reach the dialog as IDOK and IDCANCEL and do nothing.
#include <io.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ui/progress_face.h"
#include "ui/progress_window.h"
#include "ui/terminal_face.h"
#include "ui/win32/progress_resources.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

namespace ui {

namespace {

// The bar's step size; nothing steps the bar, the dialog sets it as it always has.
constexpr WPARAM kBarStep = 10;
// Room for the title string and for the percentage text read back.
constexpr int kTitleBufferSize = 64;
constexpr int kPercentBufferSize = 32;

// The percentage text ("50%") as wide text: it is ASCII, unit for unit.
std::wstring AsciiWide(const std::string& ascii) {
  std::wstring wide;
  for (char c : ascii) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

LPARAM BarRange(int low, int high) {
  return MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high));
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* view = reinterpret_cast<const ProgressView*>(lparam);
      HWND bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
      SendMessageW(bar, PBM_SETRANGE, 0, BarRange(view->bar_low, view->bar_high));
      SendMessageW(bar, PBM_SETSTEP, kBarStep, 0);
      SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(view->bar_low), 0);
      // The title comes from the string table; a window asked for with
      // another title id has none.
      wchar_t title[kTitleBufferSize] = L"";
      if (!view->title.empty()) {
        LoadStringW(GetModuleHandleW(nullptr), IDS_PROGRESS_TITLE, title, kTitleBufferSize);
      }
      SetWindowTextW(dialog, title);
      return TRUE;  // the system sets the default focus
    }
    case WM_COMMAND:
      // No way to stop the work: OK and Cancel leave the dialog as it is.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) return TRUE;
      break;
    default: break;
  }
  return FALSE;
}

class DialogFace final : public ProgressFace {
 public:
  ~DialogFace() override { Close(); }

  void Open(const ProgressView& view) override {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    window_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS),
                                 nullptr, ProgressDialogProc, reinterpret_cast<LPARAM>(&view));
    shown_ = view;
  }

  bool HasWindow() const override { return window_ != nullptr; }

  void Update(const ProgressView& view) override {
    if (window_ == nullptr) return;
    HWND bar = GetDlgItem(window_, IDC_PROGRESS_BAR);
    if (view.bar_low != shown_.bar_low || view.bar_high != shown_.bar_high) {
      SendMessageW(bar, PBM_SETRANGE, 0, BarRange(view.bar_low, view.bar_high));
    }
    if (view.pos != shown_.pos || view.bar_pos != shown_.bar_pos) {
      SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(view.bar_pos), 0);
    }
    // The text is written only when it differs from what the control shows.
    wchar_t current[kPercentBufferSize] = L"";
    GetDlgItemTextW(window_, IDC_PROGRESS_PERCENT, current, kPercentBufferSize);
    const std::wstring text = AsciiWide(view.text);
    if (text != current) SetDlgItemTextW(window_, IDC_PROGRESS_PERCENT, text.c_str());
    shown_ = view;
  }

  void ProcessMessages() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (window_ != nullptr && IsDialogMessageW(window_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void Close() override {
    if (window_ == nullptr) return;
    DestroyWindow(window_);
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
  ProgressView shown_;
};

}  // namespace

std::unique_ptr<ProgressFace> MakeWindowFace() { return std::make_unique<DialogFace>(); }

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace ui
