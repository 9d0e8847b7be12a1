// The General sort order's character codes as runs (the data is generated
// into sort_general_table.cc by tools/gen_sort_general_table.py; only
// sort_general.cc reads it).
//
// Every UTF-16 code unit outside the surrogates U+D800-U+DFFF belongs to
// exactly one run: the last run whose `first` is not above it. Runs never
// cross a 256-character page, so kPageFirstRun[c >> 8] ..
// kPageFirstRun[(c >> 8) + 1] bounds the search; surrogate pages have no runs.
//
// Within a run, the character `first + i` has the run's fields with one value
// advanced by k = i / period steps of `step`:
//   kSimple, kInternational, kInternationalExt   the inline code: its last
//        byte counts through 0x02-0xFF (254 values) and carries into the
//        bytes before it, e.g. 9F FF + 1 step = A0 02
//   kUnprintable       the unprintable byte (`byte` + k * step)
//   kUnprintableExt    the modifier (`byte` + k * step)
//   kIgnored           nothing
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet::general_sort {

enum Kind : std::uint8_t {
  kIgnored,            // no bytes anywhere
  kSimple,             // inline bytes
  kInternational,      // inline bytes and extra bytes
  kUnprintable,        // a record in the unprintable section
  kUnprintableExt,     // a modifier added to the last extra byte
  kInternationalExt,   // inline bytes, optional extra bytes and a two-bit flag
};

struct CodeRun {
  char16_t first;
  Kind kind;
  std::uint8_t inline_len;  // 1-4 for the inline kinds, else 0
  std::uint8_t extra_len;   // 0-2
  std::uint8_t period;      // 1 or 2 characters per step
  std::uint8_t step;
  std::uint8_t inline_bytes[4];
  std::uint8_t extra[2];
  std::uint8_t flag;        // kInternationalExt: 1 = first flag, 0 = second
  std::uint8_t byte;        // kUnprintable: the byte; kUnprintableExt: modifier
};

constexpr std::size_t kPages = 256;
extern const CodeRun kCodeRuns[];
extern const std::uint16_t kPageFirstRun[kPages + 1];

}  // namespace jet::general_sort
