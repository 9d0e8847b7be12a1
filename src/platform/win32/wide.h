// UTF-8 <-> UTF-16 at the Win32 edge: every text this program hands to a
// wide (...W) call or gets back from one passes through these two, and
// nothing else in the program meets UTF-16 or the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 as the wide text of a ...W call. Malformed UTF-8 becomes U+FFFD.
std::wstring Wide(std::string_view utf8);
// Wide text from a ...W call as UTF-8. A lone surrogate becomes U+FFFD.
std::string FromWide(std::wstring_view wide);

// The system's text for a Win32 error code (FormatMessageW), as UTF-8
// without its line end; "error <code>" when the system has none.
std::string SystemErrorText(unsigned long error);

}  // namespace platform
