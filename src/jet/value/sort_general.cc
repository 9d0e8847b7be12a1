// General sort order text keys. The key layout is described in
// sort_general.h; the character codes are runs in sort_general_table.cc,
// found through a page index (sort_general_table.h).
#include "jet/value/sort_general.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

#include "jet/value/sort_general_table.h"

namespace jet {
namespace {

using platform::Status;
using general_sort::CodeRun;
using general_sort::Kind;

// Bytes of the key structure.
constexpr std::uint8_t kEndOfInlineText = 0x01;
constexpr std::uint8_t kSectionStart = 0x01;
constexpr std::uint8_t kNoExtraPlaceholder = 0x02;
constexpr std::uint8_t kLastDroppedExtra = 0x02;  // trailing 0x00-0x02 are dropped
constexpr std::uint8_t kEndOfKey = 0x00;
constexpr std::uint8_t kUnprintableMidByte = 0x06;
constexpr unsigned kUnprintableOffsetFlag = 0x8000;
constexpr unsigned kUnprintableOffsetStart = 7;
constexpr unsigned kUnprintableOffsetStep = 4;

// Flags of the international ext characters.
constexpr std::uint8_t kFirstFlag = 0x02;
constexpr std::uint8_t kSecondFlag = 0x03;  // trailing ones are dropped
constexpr std::uint8_t kFlagByteStart = 0x80;
constexpr int kFlagsPerByte = 3;
constexpr int kFlagBits = 2;
constexpr std::uint8_t kFlagSectionEnd[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::uint8_t kFlagsBeforeRecords = 0xFF;

// Inline codes count with a last byte of 0x02-0xFF.
constexpr unsigned kTrailFirst = 0x02;
constexpr unsigned kTrailValues = 254;

constexpr char16_t kSurrogateFirst = 0xD800;
constexpr char16_t kSurrogateLast = 0xDFFF;

bool IsSurrogate(char16_t c) { return c >= kSurrogateFirst && c <= kSurrogateLast; }

// The run holding `c`. REQUIRES !IsSurrogate(c).
const CodeRun& FindRun(char16_t c) {
  const unsigned page = static_cast<unsigned>(c) >> 8;
  std::size_t lo = general_sort::kPageFirstRun[page];  // its first starts the page
  std::size_t hi = general_sort::kPageFirstRun[page + 1];
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (general_sort::kCodeRuns[mid].first <= c) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return general_sort::kCodeRuns[lo];
}

// How far the value of `c` is advanced from its run's (period 1 or 2).
unsigned StepsInto(const CodeRun& run, char16_t c) {
  return (static_cast<unsigned>(c - run.first) >> (run.period - 1)) * run.step;
}

// Appends the inline bytes of `c` (in `run`) to `out`: the run's code
// advanced, its last byte counting through 0x02-0xFF and carrying into the
// bytes before it.
void AppendInline(const CodeRun& run, char16_t c, std::vector<std::uint8_t>* out) {
  const unsigned n = run.inline_len;
  const unsigned advance = StepsInto(run, c);
  if (advance == 0) {
    if (n == 1) {
      out->push_back(run.inline_bytes[0]);
    } else {
      out->insert(out->end(), run.inline_bytes, run.inline_bytes + n);
    }
    return;
  }
  std::uint8_t bytes[4];
  for (unsigned i = 0; i < n; ++i) bytes[i] = run.inline_bytes[i];
  const unsigned trail = bytes[n - 1] - kTrailFirst + advance;
  bytes[n - 1] = static_cast<std::uint8_t>(kTrailFirst + trail % kTrailValues);
  unsigned carry = trail / kTrailValues;
  for (unsigned i = n - 1; i-- > 0 && carry != 0;) {
    const unsigned v = bytes[i] + carry;
    bytes[i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
  out->insert(out->end(), bytes, bytes + n);
}

// `run` narrowed to the one character c: its value advanced, step 0.
CodeRun CodeAt(const CodeRun& run, char16_t c) {
  CodeRun one = run;
  one.first = c;
  one.step = 0;
  switch (run.kind) {
    case general_sort::kSimple:
    case general_sort::kInternational:
    case general_sort::kInternationalExt: {
      std::vector<std::uint8_t> code;
      AppendInline(run, c, &code);
      std::copy(code.begin(), code.end(), one.inline_bytes);
      break;
    }
    case general_sort::kUnprintable:
    case general_sort::kUnprintableExt:
      one.byte = static_cast<std::uint8_t>(run.byte + StepsInto(run, c));
      break;
    case general_sort::kIgnored: break;
  }
  return one;
}

// The codes of U+0000-U+00FF one by one, worked out once, so the commonest
// text needs neither a search nor an advance. Built before main: no static
// initialiser elsewhere may make a text key (it would find this empty).
constexpr std::size_t kLatin1Count = 256;
const std::array<CodeRun, kLatin1Count> kLatin1Codes = [] {
  std::array<CodeRun, kLatin1Count> codes{};
  for (std::size_t c = 0; c < kLatin1Count; ++c) {
    codes[c] = CodeAt(FindRun(static_cast<char16_t>(c)), static_cast<char16_t>(c));
  }
  return codes;
}();

// The code of `c`: Latin-1 directly, the rest through the page index.
// REQUIRES !IsSurrogate(c).
const CodeRun& CodeOf(char16_t c) { return c < kLatin1Count ? kLatin1Codes[c] : FindRun(c); }

// The trailing sections, built only for texts whose characters need them.
struct Trailer {
  std::vector<std::uint8_t> extras;
  unsigned extra_chars = 0;       // inline characters the extra bytes account for
  unsigned modifier_prefix = 0;   // 1 when a modifier started the extras
  bool extras_started = false;
  std::vector<std::uint8_t> flags;
  std::vector<std::uint8_t> records;

  // Placeholders for the inline characters before `position` not yet given
  // extra bytes.
  void FillTo(unsigned position) {
    extras_started = true;
    if (extra_chars < position) {
      extras.insert(extras.end(), position - extra_chars, kNoExtraPlaceholder);
      extra_chars = position;
    }
  }

  void AddExtra(unsigned position, const std::uint8_t* bytes, unsigned len) {
    FillTo(position);
    extras.insert(extras.end(), bytes, bytes + len);
    ++extra_chars;
  }

  void AddModifier(unsigned position, std::uint8_t modifier) {
    FillTo(position);
    if (extras.empty()) {
      extras.push_back(modifier);
      modifier_prefix = 1;
    } else {
      extras.back() = static_cast<std::uint8_t>(extras.back() + modifier);
    }
  }

  void AddUnprintable(unsigned position, std::uint8_t byte) {
    const unsigned place =
        extras_started
            ? static_cast<unsigned>(extras.size()) + (position - extra_chars) - modifier_prefix
            : position;
    const unsigned offset =
        (kUnprintableOffsetFlag | (kUnprintableOffsetStart + kUnprintableOffsetStep * place)) & 0xFFFFu;
    records.push_back(static_cast<std::uint8_t>(offset >> 8));
    records.push_back(static_cast<std::uint8_t>(offset & 0xFF));
    records.push_back(kUnprintableMidByte);
    records.push_back(byte);
  }

  void AppendTo(std::vector<std::uint8_t>* key) {
    while (!extras.empty() && extras.back() <= kLastDroppedExtra) extras.pop_back();
    key->insert(key->end(), extras.begin(), extras.end());
    const bool has_flags = !flags.empty();
    if (!has_flags && records.empty()) return;
    key->push_back(kSectionStart);
    key->push_back(kSectionStart);
    if (has_flags) {
      while (!flags.empty() && flags.back() == kSecondFlag) flags.pop_back();
      for (std::size_t i = 0; i < flags.size(); i += kFlagsPerByte) {
        std::uint8_t b = kFlagByteStart;
        for (std::size_t j = 0; j < kFlagsPerByte && i + j < flags.size(); ++j) {
          b = static_cast<std::uint8_t>(b | flags[i + j] << (kFlagBits * (kFlagsPerByte - 1 - j)));
        }
        key->push_back(b);
      }
      key->insert(key->end(), std::begin(kFlagSectionEnd), std::end(kFlagSectionEnd));
      if (!records.empty()) key->push_back(kFlagsBeforeRecords);
    }
    if (!records.empty()) {
      key->push_back(kSectionStart);
      key->insert(key->end(), records.begin(), records.end());
    }
  }
};

}  // namespace

bool GeneralSortSupports(char16_t c) { return !IsSurrogate(c); }

std::size_t FindUnsupportedGeneralChar(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsSurrogate(text[i])) return i;
  }
  return std::u16string_view::npos;
}

std::string CodeUnitName(char16_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

Status AppendGeneralTextKey(std::u16string_view text, std::vector<std::uint8_t>* key) {
  const std::size_t start = key->size();
  Trailer trailer;
  bool has_trailer = false;
  unsigned position = 0;  // characters with inline bytes so far
  for (char16_t c : text) {
    if (IsSurrogate(c)) {
      key->resize(start);
      return Status::NotSupported("character " + CodeUnitName(c) +
                                  " is half of a surrogate pair (a character outside the Basic "
                                  "Multilingual Plane), which has no key in the General sort order");
    }
    const CodeRun& run = CodeOf(c);
    switch (run.kind) {
      case Kind::kSimple:
        AppendInline(run, c, key);
        ++position;
        break;
      case Kind::kIgnored:
        break;
      case Kind::kInternational:
      case Kind::kInternationalExt:
        AppendInline(run, c, key);
        has_trailer = true;
        if (run.extra_len > 0) trailer.AddExtra(position, run.extra, run.extra_len);
        if (run.kind == Kind::kInternationalExt) {
          trailer.flags.push_back(run.flag != 0 ? kFirstFlag : kSecondFlag);
        }
        ++position;
        break;
      case Kind::kUnprintableExt:
        has_trailer = true;
        trailer.AddModifier(position, static_cast<std::uint8_t>(run.byte + StepsInto(run, c)));
        break;
      case Kind::kUnprintable:
        has_trailer = true;
        trailer.AddUnprintable(position, static_cast<std::uint8_t>(run.byte + StepsInto(run, c)));
        break;
    }
  }
  key->push_back(kEndOfInlineText);
  if (has_trailer) trailer.AppendTo(key);
  key->push_back(kEndOfKey);
  return Status::Ok();
}

}  // namespace jet
