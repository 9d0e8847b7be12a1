// The POSIX code page: the locale's codeset (nl_langinfo), converted with iconv.
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <memory>

#include "platform/code_page.h"

namespace platform {

namespace {

std::atomic<const CodePage*> g_installed{nullptr};

// The converters' name for UTF-16 without a byte order mark.
constexpr char kUtf16[] = "UTF-16LE";

bool IsUtf8Name(const std::string& name) {
  std::string folded;
  for (char c : name) {
    if (c != '-' && c != '_') folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return folded == "UTF8";
}

// An iconv converter, opened once per thread and pair of names and kept:
// opening one costs more than converting a short text.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd() const { return cd_; }

  // This thread's converter from `from` to `to`, in its initial state.
  static Converter& For(const std::string& to, const std::string& from) {
    struct Kept {
      std::string to;
      std::string from;
      std::unique_ptr<Converter> converter;
    };
    // A program uses a handful of code pages; past that the oldest goes.
    constexpr size_t kMostKept = 8;
    thread_local std::deque<Kept> kept;
    for (Kept& k : kept) {
      if (k.to == to && k.from == from) {
        if (k.converter->ok()) iconv(k.converter->cd_, nullptr, nullptr, nullptr, nullptr);
        return *k.converter;
      }
    }
    if (kept.size() == kMostKept) kept.pop_front();
    kept.push_back({to, from, std::make_unique<Converter>(to.c_str(), from.c_str())});
    return *kept.back().converter;
  }

  // Converts in to out. On a byte sequence the target cannot take, calls
  // skip(remaining input) for how many input bytes to drop and appends
  // replacement, or fails when replacement is empty.
  template <typename Skip>
  Status Run(std::string_view in, std::string* out, std::string_view replacement, Skip skip,
             std::string_view what, const std::string& code_page) {
    out->clear();
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buffer[4096];
    while (src_left > 0) {
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out->append(buffer, static_cast<size_t>(dst - buffer));
      if (rc != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (replacement.empty()) {
        return Status::InvalidArgument(std::string(what) + code_page + ": no such character at byte " +
                                       std::to_string(in.size() - src_left));
      }
      size_t drop = skip(std::string_view(src, src_left));
      if (drop == 0 || drop > src_left) drop = src_left;
      src += drop;
      src_left -= drop;
      out->append(replacement);
    }
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out->append(buffer, static_cast<size_t>(dst - buffer));
    return Status::Ok();
  }

 private:
  iconv_t cd_;
};

// The codeset part of the locale name the environment selects for text
// ("GBK" of "zh_CN.GBK@stroke"), or empty.
std::string CodesetOfLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    std::string locale_name = value;
    size_t dot = locale_name.find('.');
    if (dot == std::string::npos) return std::string();
    return locale_name.substr(dot + 1, locale_name.find('@', dot) - dot - 1);
  }
  return std::string();
}

}  // namespace

Status CodePage::ForName(const std::string& name, CodePage* out) {
  Converter probe(kUtf16, name.c_str());
  if (!probe.ok()) return Status::NotSupported("no converter for code page '" + name + "'");
  CodePage cp;
  cp.name_ = name;
  if (!IsUtf8Name(name)) {
    // A byte that the converter finds incomplete on its own starts a
    // multi-byte character.
    for (int b = 0x80; b <= 0xFF; ++b) {
      Converter conv(kUtf16, name.c_str());
      char in = static_cast<char>(b);
      char* src = &in;
      size_t src_left = 1;
      char buffer[8];
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      if (iconv(conv.cd(), &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) &&
          errno == EINVAL) {
        cp.lead_[static_cast<size_t>(b)] = true;
      }
    }
  }
  // Asked of the converter itself, so the fast path can never differ from it.
  cp.keeps_ascii_ = false;
  cp.keeps_ascii_ = cp.ProbeKeepsAscii();
  *out = std::move(cp);
  return Status::Ok();
}

Status CodePage::ToUtf16(std::string_view text, std::u16string* out, bool replace) const {
  if (keeps_ascii_ && WidenAscii(text, out)) return Status::Ok();
  Converter& conv = Converter::For(kUtf16, name_);
  if (!conv.ok()) return Status::NotSupported("no converter for code page '" + name_ + "'");
  std::string bytes;
  static constexpr char kReplacementLe[] = {'\xFD', '\xFF'};
  Status s = conv.Run(
      text, &bytes, replace ? std::string_view(kReplacementLe, 2) : std::string_view(),
      [this](std::string_view rest) { return CharLength(rest, 0); },
      "text in code page ", name_);
  if (!s.ok()) return s;
  out->resize(bytes.size() / 2);
  for (size_t i = 0; i < out->size(); ++i) {
    (*out)[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return Status::Ok();
}

Status CodePage::FromUtf16(std::u16string_view text, std::string* out, bool replace) const {
  if (keeps_ascii_ && NarrowAscii(text, out)) return Status::Ok();
  Converter& conv = Converter::For(name_, kUtf16);
  if (!conv.ok()) return Status::NotSupported("no converter for code page '" + name_ + "'");
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return conv.Run(
      bytes, out, replace ? std::string_view("?") : std::string_view(),
      [](std::string_view rest) {
        // One UTF-16 unit, or two for a surrogate pair.
        if (rest.size() >= 4 && (static_cast<uint8_t>(rest[1]) & 0xFC) == 0xD8 &&
            (static_cast<uint8_t>(rest[3]) & 0xFC) == 0xDC) {
          return size_t{4};
        }
        return size_t{2};
      },
      "text for code page ", name_);
}

const CodePage& CodePage::Current() {
  const CodePage* installed = g_installed.load();
  if (installed != nullptr) return *installed;
  static const CodePage* system = [] {
    auto* cp = new CodePage();
    std::string name = "ANSI_X3.4-1968";
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
      name = nl_langinfo_l(CODESET, loc);
      freelocale(loc);
    } else {
      // The locale is not installed: its name still says the codeset.
      std::string named = CodesetOfLocaleName();
      if (!named.empty()) name = named;
    }
    if (!ForName(name, cp).ok()) *cp = CodePage();
    return cp;
  }();
  return *system;
}

void CodePage::SetCurrent(const CodePage* cp) { g_installed.store(cp); }

}  // namespace platform
