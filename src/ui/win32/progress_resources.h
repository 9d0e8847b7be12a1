// Resource identifiers of the progress dialog, shared by progress.rc and the
// dialog code.
#pragma once

#define IDD_PROGRESS 103
#define IDS_PROGRESS_TITLE 102
#define IDC_PROGRESS_BAR 1003
#define IDC_PROGRESS_PERCENT 1004
#define IDC_PROGRESS_LABEL 1005
