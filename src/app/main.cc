// libupdater: backs up or restores the installed product's model libraries.
//
//   libupdater <type>backup</type><regpath>BRANCH</regpath>
//   libupdater <type>restore</type><regpath>BRANCH</regpath>
//
// Optional: <log>FILE</log> appends every message to FILE; <quiet>1</quiet>
// shows no message box. The exit code is always 0.
#include "app/command_line.h"
#include "app/updater_app.h"

int main(int argc, char** argv) {
  try {
    CUpdaterApp app(CommandLineTail(BuildCommandLine(argc, argv)));
    app.InitInstance();
  } catch (...) {
    // Nothing escapes: the caller reads the outcome from the files alone.
  }
  return kExitCode;
}
