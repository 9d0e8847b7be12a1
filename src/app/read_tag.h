// ReadTag: takes one tagged value out of the command line.
//
// Parameters stand anywhere in free text as <name>value</name>. Tag names
// match without regard to the case of ASCII letters; the value comes back
// exactly as written. Only the first opening tag counts, and its closing tag
// is looked for after it; there is no escaping. The search steps over whole
// characters of the code page, so a tag is never matched inside a
// double-byte character and a trail byte is never taken for a letter.
#pragma once

#include <string>

#include "platform/code_page.h"

// Empties value, then looks for the element <name>...</name> in text. Returns
// 1 and the value (maybe empty) when found, else 0 with value empty. A null or
// empty text or name gives 0. Text and name are UTF-8, as the program holds
// its command line.
int ReadTag(const char* text, const char* name, std::string& value);
// The same for text of the given code page (a double-byte one steps over
// its characters whole).
int ReadTag(const char* text, const char* name, std::string& value,
            const platform::CodePage& code_page);
