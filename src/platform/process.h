// Process: facts about the running program and its start-up.
#pragma once

#include <string>

namespace platform {

// Full file name of the executable (GetModuleFileNameA; /proc/self/exe on
// POSIX). Empty when the system cannot tell.
std::string ModuleFileName();

// The application title: the executable's file name without its extension
// ("libupdater" for /opt/x/libupdater or C:\x\libupdater.exe). Every message
// box carries it.
std::string ApplicationTitle();

// Initialises the component model (OLE) for this thread. False when that
// fails. POSIX has no component model: always true there.
bool InitializeComponents();

}  // namespace platform
