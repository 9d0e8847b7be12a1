/*
 * Turns failed statuses into 32-bit codes and formats the multi-line error texts that show them.
 * CodeForStatus goes by the kind of status and, where one kind covers several cases, by the
 * opening words of its message, so rewording those messages changes the code given. Both public
 * text functions go through Compose, which looks up the meaning with CodeMeaning, and differ only
 * in their label and title.
 */
#include "db/error_text.h"

#include <cinttypes>
#include <cstdio>

#include "platform/code_page.h"

namespace db {
namespace {

using platform::StatusCode;

constexpr uint32_t kDispatchErrorBase = 0x80040200;
constexpr uint32_t kDispatchErrorLast = 0x8004FFFF;

struct KnownCode {
  uint32_t code;
  const char* meaning;
};

// The platform's own texts for the codes this layer gives that have one.
constexpr KnownCode kKnownCodes[] = {
    {kCodeUnspecified, "Unspecified error"},
    {kCodeNotImplemented, "Not implemented"},
    {kCodeDiskFull, "There is not enough space on the disk."},
    {kCodeTypeMismatch, "Type mismatch."},
};

// A reverse search limited to position 0 can match only at the start, so a miss does not scan the
// rest of the string.
bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

std::string Compose(const char* subject_label, const char* title, const std::string& subject,
                    uint32_t code, const std::string& source, const std::string& description) {
  char code_text[16];
  std::snprintf(code_text, sizeof code_text, "%08" PRIx32, code);
  return std::string(subject_label) + subject + "\n" + title + " Error\n\tCode = " + code_text +
         "\n\tCode meaning = " + CodeMeaning(code) + "\n\tSource = " + source +
         "\n\tDescription = " + description + "\n";
}

}  // namespace

uint32_t CodeForStatus(const platform::Status& status) {
  const std::string& m = status.message();
  switch (status.code()) {
    case StatusCode::kOk: return 0;
    case StatusCode::kNotFound:
      if (StartsWith(m, "unknown table")) return kCodeNoTable;
      if (StartsWith(m, "unknown column") || StartsWith(m, "unknown index")) return kCodeMissingName;
      return kCodeUnspecified;
    case StatusCode::kInvalidArgument:
      // Only the opening words separate a value that cannot be converted from a faulty statement.
      return StartsWith(m, "type mismatch") ? kCodeCannotConvert : kCodeCommandError;
    case StatusCode::kNotSupported: return kCodeNotImplemented;
    case StatusCode::kPermission: return kCodeAuthFailed;
    case StatusCode::kNoSpace: return kCodeDiskFull;
    case StatusCode::kAlreadyExists: return kCodeIntegrity;
    default: return kCodeUnspecified;
  }
}

std::string CodeMeaning(uint32_t code) {
  for (const KnownCode& k : kKnownCodes) {
    if (k.code == code) return k.meaning;
  }
  char text[48];
  // The offset is printed in decimal: 0x80040E14 - 0x80040200 = 0xC14, so the text ends in #3092.
  // The base itself is excluded and gets the unknown form.
  if (code > kDispatchErrorBase && code <= kDispatchErrorLast) {
    std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>(code - kDispatchErrorBase));
  } else {
    std::snprintf(text, sizeof text, "Unknown error 0x%0" PRIX32, code);
  }
  return text;
}

std::string DatabaseErrorText(const std::string& subject, uint32_t code, const std::string& source,
                              const std::string& description) {
  return Compose("Connection String = ", "CADODataBase", subject, code, source, description);
}

std::string RecordsetErrorText(const std::string& subject, uint32_t code,
                               const std::string& source, const std::string& description) {
  return Compose("Query = ", "CADORecordset", subject, code, source, description);
}

bool IsUtf8(const std::string& text) {
  if (platform::IsAscii(text)) return true;
  // Text that converts to UTF-16 and back to the same bytes counts as well-formed.
  return platform::Utf16ToUtf8(platform::Utf8ToUtf16(text)) == text;
}

}  // namespace db
