// The command line as the tasks receive it.
//
// Windows hands a program one command-line string; the application gets its
// tail, the text after the program's own name. POSIX hands over argv, from
// which BuildCommandLine makes the string Windows would have passed, so the
// same tail rule applies on both.
#pragma once

#include <string>
#include <string_view>

// The command line for argv: argv[0] (in double quotes when it is empty or
// holds a character of code 32 or less), then each further argument after one
// space, as written.
std::string BuildCommandLine(int argc, const char* const* argv);

// The command line without the program's name. When the line begins with a
// double quote, the name runs to the next double quote (or the end) and that
// quote is dropped; otherwise it runs up to the first character of code 32 or
// less. Every character of code 1 to 32 right after the name is dropped too.
// Nothing else is removed.
std::string CommandLineTail(std::string_view command_line);
