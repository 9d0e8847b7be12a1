#include "sql/like_pattern.h"

#include "jet/value/index_key.h"
#include "jet/value/sort_general.h"
#include "jet/value/text.h"

namespace sql {

std::vector<LikePattern::Char> LikePattern::Decode(std::string_view utf8) {
  const std::u16string units = jet::Utf8ToUtf16(utf8);
  std::vector<Char> chars;
  chars.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    Char c;
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c.code = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else {
      c.code = u;
      if (jet::GeneralSortSupports(u)) {
        // A supported character always has a key; on failure it stays keyless.
        platform::IgnoreResult(jet::AppendGeneralTextKey(std::u16string_view(&units[i], 1), &c.key));
      }
    }
    chars.push_back(std::move(c));
  }
  return chars;
}

// Two characters match when they are the same, or both have keys and the
// keys are equal. A character whose key is empty (one the order ignores)
// matches only itself, so a pattern character is never lost.
bool LikePattern::Same(const Char& a, const Char& b) {
  if (a.code == b.code) return true;
  if (a.key.empty() || b.key.empty()) return false;
  return jet::CompareKeys(a.key, b.key) == 0;
}

int LikePattern::Order(const Char& a, const Char& b) {
  if (!a.key.empty() && !b.key.empty()) {
    return jet::CompareKeys(a.key, b.key);
  }
  return a.code < b.code ? -1 : (a.code > b.code ? 1 : 0);
}

bool LikePattern::Compile(std::string_view pattern, LikePattern* out, std::string* why) {
  const std::vector<Char> chars = Decode(pattern);
  out->elements_.clear();
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i].code;
    Element e;
    if (c == '*' || c == '%') {
      // A run of wildcards is one: keeps matching linear in their number.
      if (!out->elements_.empty() && out->elements_.back().kind == Element::Kind::kAnyRun) continue;
      e.kind = Element::Kind::kAnyRun;
    } else if (c == '?' || c == '_') {
      e.kind = Element::Kind::kOne;
    } else if (c == '#') {
      e.kind = Element::Kind::kDigit;
    } else if (c == '[') {
      size_t j = i + 1;
      e.kind = Element::Kind::kSet;
      if (j < chars.size() && chars[j].code == '!') {
        e.negated = true;
        ++j;
      }
      // A ] right after [ or [! is listed, not the end.
      bool first = true;
      while (j < chars.size() && (chars[j].code != ']' || first)) {
        first = false;
        Range r{chars[j], chars[j]};
        if (j + 2 < chars.size() && chars[j + 1].code == '-' && chars[j + 2].code != ']') {
          r.high = chars[j + 2];
          if (Order(r.low, r.high) > 0) {
            *why = "range out of order in LIKE pattern";
            return false;
          }
          j += 2;
        }
        e.ranges.push_back(std::move(r));
        ++j;
      }
      if (j >= chars.size()) {
        *why = "[ without ] in LIKE pattern";
        return false;
      }
      i = j;  // the ]
    } else {
      e.kind = Element::Kind::kChar;
      e.single = chars[i];
    }
    out->elements_.push_back(std::move(e));
  }
  return true;
}

bool LikePattern::MatchesOne(const Element& e, const Char& c) {
  switch (e.kind) {
    case Element::Kind::kOne: return true;
    case Element::Kind::kDigit: return c.code >= '0' && c.code <= '9';
    case Element::Kind::kChar: return Same(e.single, c);
    case Element::Kind::kSet: {
      bool listed = false;
      for (const Range& r : e.ranges) {
        if (Same(r.low, c) || Same(r.high, c) || (Order(r.low, c) <= 0 && Order(c, r.high) <= 0)) {
          listed = true;
          break;
        }
      }
      return listed != e.negated;
    }
    case Element::Kind::kAnyRun: break;
  }
  return false;
}

bool LikePattern::Matches(std::string_view text) const {
  const std::vector<Char> chars = Decode(text);
  // Each element but a run matches one character, so the last run seen is
  // the only point to return to: linear in the text for each run.
  size_t p = 0, t = 0;
  size_t run_p = SIZE_MAX, run_t = 0;
  while (t < chars.size()) {
    if (p < elements_.size() && elements_[p].kind == Element::Kind::kAnyRun) {
      run_p = ++p;
      run_t = t;
    } else if (p < elements_.size() && MatchesOne(elements_[p], chars[t])) {
      ++p;
      ++t;
    } else if (run_p != SIZE_MAX) {
      p = run_p;
      t = ++run_t;
    } else {
      return false;
    }
  }
  while (p < elements_.size() && elements_[p].kind == Element::Kind::kAnyRun) ++p;
  return p == elements_.size();
}

}  // namespace sql
