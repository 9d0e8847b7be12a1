// The ceramic library task: backs up the installed ceramic library, or
// restores the update image beside the executable into it.
//
//   <type>backup</type>   library/00000000.mdb under the ceramic Location is
//                         copied to 00000000.mdb.bak beside it
//   <type>restore</type>  upgrade.mdb is merged into it (ceramic_restore.h)
//
// Both first check that the update image and then the installed library
// exist, and say "Can not find file '<path>'" for the first one missing.
#pragma once

// Runs the task on the command-line tail. Returns 1 when it ran to its end
// (any type value, for restore what the restore returned), 0 when it stopped
// early: a tag missing, the Location unreadable (both silent), a file missing.
int RunCeramicTask(const char* command_tail);
