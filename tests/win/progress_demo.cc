// progress_demo: shows the progress window counting through a range, for a
// screenshot of the real dialog (screenshot-progress.sh).
//
//   progress_demo [RECORDS] [PAUSE_AT] [PAUSE_MS]
//
// Sets the position once per record as a merge does; at PAUSE_AT it prints
// "paused" on standard output and keeps pumping messages for PAUSE_MS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "ui/progress_window.h"

namespace {
constexpr int kDefaultRecords = 200;
constexpr int kDefaultPauseMs = 4000;
constexpr DWORD kRecordMs = 10;
}  // namespace

int main(int argc, char** argv) {
  int records = argc > 1 ? std::atoi(argv[1]) : kDefaultRecords;
  int pause_at = argc > 2 ? std::atoi(argv[2]) : records / 2;
  int pause_ms = argc > 3 ? std::atoi(argv[3]) : kDefaultPauseMs;

  ui::CProgressWindow progress;
  if (progress.CreateModeless() == 0) {
    std::fprintf(stderr, "progress_demo: no window\n");
    return 1;
  }
  progress.SetRange(0, records);
  progress.ShowWindow();
  progress.SetPosition(0);
  for (int record = 1; record <= records; ++record) {
    progress.SetPosition(record);
    Sleep(kRecordMs);
    if (record == pause_at) {
      std::printf("paused at %d of %d\n", record, records);
      std::fflush(stdout);
      for (int waited = 0; waited < pause_ms; waited += static_cast<int>(kRecordMs)) {
        progress.SetPosition(record);
        Sleep(kRecordMs);
      }
    }
  }
  return 0;
}
