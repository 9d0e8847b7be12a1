// The CAD library task: backs up the installed CAD library, or restores the
// update image beside the executable into it.
//
// The installed library is acad/system/kvlib.mdb under the general Location
// when that exists, else acad/kvlib.mdb; with neither the task ends silently.
//
//   <type>backup</type>   the library is copied to kvlib.mdb.bak beside it
//   <type>restore</type>  upgradecad.mdb is merged into it (cad_restore.h)
//
// Both first check that the update image and then the installed library
// exist, and say "Can not find file '<path>'" for the first one missing.
#pragma once

// Runs the task on the command-line tail. Returns 1 when it ran to its end
// (any type value, and restore whatever it met), 0 when it stopped early.
int RunCadTask(const char* command_tail);
