// <windows.h> for the Win32 face of the platform layer, and only for it.
//
// The ANSI/wide name macros of <windows.h> (CopyFile -> CopyFileA, ...) would
// rename our own interface methods of the same names inside these files and
// leave the other translation units pointing at names nobody defines. Every
// file here includes this header instead of <windows.h> and calls the wide
// ...W functions by their full names, with text converted by wide.h.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CopyFile
#undef DeleteFile
#undef CreateFile
#undef FindFirstFile
#undef GetTempPath
#undef GetModuleFileName
#undef MessageBox
#undef RegOpenKeyEx
#undef RegQueryValueEx
#undef LoadString
#undef CreateDialog
#undef CreateDialogParam
#undef SetWindowText
#undef GetWindowText
#undef SendMessage
#undef PostMessage
#undef PeekMessage
#undef DispatchMessage
#undef IsDialogMessage
#undef GetMessage
#undef LoadCursor
