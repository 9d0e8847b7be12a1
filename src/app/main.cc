// libupdater: backs up or restores the installed product's model libraries.
//
//   libupdater <type>backup</type><regpath>BRANCH</regpath>
//   libupdater <type>restore</type><regpath>BRANCH</regpath>
//
// Optional: <log>FILE</log> appends every message to FILE; <quiet>1</quiet>
// shows no message box. The exit code is always 0.
#include <string>

#include "app/command_line.h"
#include "app/updater_app.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The whole command line: on Windows the string the installer passed, as
// it was written (argv has lost its quotes); elsewhere rebuilt from argv.
std::string WholeCommandLine(int argc, char** argv) {
#ifdef _WIN32
  if (const char* line = GetCommandLineA(); line != nullptr) return line;
#endif
  return BuildCommandLine(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    CUpdaterApp app(CommandLineTail(WholeCommandLine(argc, argv)));
    app.InitInstance();
  } catch (...) {
    // Nothing escapes: the caller reads the outcome from the files alone.
  }
  return kExitCode;
}
