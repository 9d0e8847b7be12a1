// CUpdaterApp: the application object of the library updater.
//
// A windowless batch program: start-up reads the message options from the
// command line, initialises the component model, runs the ceramic library
// task and then the CAD library task on the same command-line tail, and
// ends. The exit code is 0 whatever the tasks did.
#pragma once

#include <string>

// Optional tags read at start-up for the message boxes (message_box.h).
inline constexpr char kLogTag[] = "log";
inline constexpr char kQuietTag[] = "quiet";
inline constexpr char kQuietOn[] = "1";
// Shown when the component model cannot be initialised; the tasks run anyway.
inline constexpr char kOleInitErrorMessage[] = "AfxOleInit Error";
// The process's exit code, always.
inline constexpr int kExitCode = 0;

class CUpdaterApp {
 public:
  // command_tail: the command line without the program's name.
  explicit CUpdaterApp(std::string command_tail);

  // Start-up, in order: message options (<log>, <quiet>); component model
  // (on failure "AfxOleInit Error", then on); RunCeramicTask; RunCadTask,
  // whatever the first returned. Returns false: there is no message loop.
  bool InitInstance();

  const std::string& command_tail() const { return m_lpCmdLine; }

 private:
  std::string m_lpCmdLine;
};
