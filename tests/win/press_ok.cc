// press_ok: waits for a message box with the given title, prints its text,
// and presses its OK button. For the end-to-end run under Wine, where a
// message box would otherwise wait for a user.
//
//   press_ok TITLE [SECONDS]     exit 0 when a box was found and pressed,
//                                1 when none appeared in time (default 30 s)
//
// The box's text is written to standard output as one line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char kDialogClass[] = "#32770";
// The message box's text is the static control with this id.
constexpr int kMessageTextId = 0xFFFF;
constexpr DWORD kPollMilliseconds = 100;
constexpr int kDefaultSeconds = 30;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: press_ok TITLE [SECONDS]\n");
    return 2;
  }
  const char* title = argv[1];
  int seconds = argc > 2 ? std::atoi(argv[2]) : kDefaultSeconds;
  DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  while (GetTickCount() < deadline) {
    HWND box = FindWindowA(kDialogClass, title);
    HWND ok = box != nullptr ? GetDlgItem(box, IDOK) : nullptr;
    if (ok != nullptr) {
      char text[1024] = "";
      GetDlgItemTextA(box, kMessageTextId, text, sizeof text);
      std::printf("%s\n", text);
      std::fflush(stdout);
      SendMessageA(ok, BM_CLICK, 0, 0);
      return 0;
    }
    Sleep(kPollMilliseconds);
  }
  std::fprintf(stderr, "press_ok: no message box titled '%s' within %d s\n", title, seconds);
  return 1;
}
