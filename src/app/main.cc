// libupdater: backs up or restores the installed product's model libraries.
//
//   libupdater <type>backup</type><regpath>BRANCH</regpath>
//   libupdater <type>restore</type><regpath>BRANCH</regpath>
//
// Optional: <log>FILE</log> appends every message to FILE; <quiet>1</quiet>
// shows no message box. The exit code is always 0.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/updater_app.h"
#include "platform/process.h"

namespace {

// The whole command line as UTF-8: on Windows the string the installer
// passed, as it was written (argv has lost its quotes); elsewhere rebuilt
// from the arguments.
std::string WholeCommandLine(int argc, char** argv) {
  std::string line;
  if (platform::RawCommandLine(&line)) return line;
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return BuildCommandLine(static_cast<int>(pointers.size()), pointers.data());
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
