// The texts of the messages the two tasks show, and the task protocol's
// tag names and values.
#pragma once

#include <string>

inline constexpr char kCannotFindFileMessage[] = "Can not find file '%s'";
inline constexpr char kOpenDatabaseFailedMessage[] = "打开数据库文件%s失败";
// %s: the library's kind and quoted path.
inline constexpr char kLibraryBusyMessage[] =
    "%s is left as it is: another library updater is working on it";

inline constexpr char kTypeTag[] = "type";
inline constexpr char kRegPathTag[] = "regpath";
inline constexpr char kTypeBackup[] = "backup";
inline constexpr char kTypeRestore[] = "restore";
// <dryrun>1</dryrun>: a restore that changes nothing and reports what it
// would do.
inline constexpr char kDryRunTag[] = "dryrun";
inline constexpr char kDryRunOn[] = "1";

// format with its first "%s" replaced by argument.
std::string FormatText(const char* format, const std::string& argument);

// Appends text to the <log> file as a message line; with to_standard_output
// also writes it, with a line end, to standard output (where the process
// has one: a dry run's report). Both copies are one line: line breaks and
// tabs in text become blanks (platform::OneLine).
void ReportLine(const std::string& text, bool to_standard_output);
