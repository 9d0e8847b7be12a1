/*
 * Checks how a command line is cut into program name and tail, and how argv is joined into such a
 * line. Both tests walk a table of cases. The second also passes each joined line to
 * CommandLineTail, so the two functions are held to the same quoting rules.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An unquoted name ends at the first blank, a quoted one at its closing quote even when no blank
// follows. Blanks at the end of the tail are kept. The bytes above 127 would be negative in a
// signed char and pass for blanks.
TEST(CommandLineTail, DropsTheProgramNameAndTheBlanksAfterIt) {
  struct Case {
    const char* line;
    const char* tail;
  } cases[] = {
      {"libupdater <type>backup</type>", "<type>backup</type>"},
      {"libupdater   \t <type>backup</type>  ", "<type>backup</type>  "},
      {"\"C:\\Program Files\\x.exe\" <type>a</type>", "<type>a</type>"},
      {"\"C:\\Program Files\\x.exe\"<type>a</type>", "<type>a</type>"},
      {"\"a b\"c <type>a</type>", "c <type>a</type>"},  // only the quote is dropped
      {"\"unclosed name <type>a</type>", ""},
      {"x.exe", ""},
      {"", ""},
      {"x.exe \"<regpath>A B</regpath>\" tail", "\"<regpath>A B</regpath>\" tail"},
      {"x.exe\x01\x1f <t>v</t>", "<t>v</t>"},           // codes 1 to 32 are blanks
      {"x\xB2\xFA.exe <t>v</t>", "<t>v</t>"},           // bytes above 127 belong to the name
      {"x.exe\x7f<t>v</t>", ""},                          // 127 is part of the name
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineTail(c.line), c.tail) << c.line;
}

// Only the program name gets quotes, when it is empty or contains a blank; "A B" inside an
// argument stays bare. An argument's own leading blank is kept in the line but lost from the tail.
TEST(BuildCommandLine, JoinsArgumentsAsWritten) {
  struct Case {
    std::vector<const char*> argv;
    const char* line;
    const char* tail;
  } cases[] = {
      {{"/opt/lib/libupdater", "<type>backup</type><regpath>P</regpath>"},
       "/opt/lib/libupdater <type>backup</type><regpath>P</regpath>",
       "<type>backup</type><regpath>P</regpath>"},
      {{"/opt/my tools/libupdater", "<regpath>A B</regpath>", "<type>x</type>"},
       "\"/opt/my tools/libupdater\" <regpath>A B</regpath> <type>x</type>",
       "<regpath>A B</regpath> <type>x</type>"},
      {{"libupdater"}, "libupdater", ""},
      {{"", " <t>v</t>"}, "\"\"  <t>v</t>", "<t>v</t>"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    std::string line = BuildCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(CommandLineTail(line), c.tail) << line;
  }
}

}  // namespace
