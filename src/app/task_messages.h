// The texts of the messages the two tasks show, and the task protocol's
// tag names and values.
#pragma once

#include <string>

inline constexpr char kCannotFindFileMessage[] = "Can not find file '%s'";

inline constexpr char kTypeTag[] = "type";
inline constexpr char kRegPathTag[] = "regpath";
inline constexpr char kTypeBackup[] = "backup";
inline constexpr char kTypeRestore[] = "restore";

// format with its first "%s" replaced by argument.
std::string FormatText(const char* format, const std::string& argument);
