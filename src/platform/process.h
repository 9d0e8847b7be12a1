// Process: facts about the running program and its start-up.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Full file name of the executable as UTF-8 (GetModuleFileNameW, at most 260
// characters; /proc/self/exe on POSIX). Empty when the system cannot tell.
std::string ModuleFileName();

// The application title: the executable's file name without its extension
// ("libupdater" for /opt/x/libupdater or C:\x\libupdater.exe). Every message
// box carries it.
std::string ApplicationTitle();

// The command line exactly as the caller wrote it, as UTF-8 (Windows:
// GetCommandLineW). False on POSIX, where only the arguments exist.
bool RawCommandLine(std::string* line);

// The program's arguments as UTF-8, argv[0] first: on Windows split from the
// wide command line (CommandLineToArgvW), on POSIX argv converted from the
// locale's codeset.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Initialises the component model (OLE) for this thread. False when that
// fails. POSIX has no component model: always true there.
bool InitializeComponents();

}  // namespace platform
