// Error codes and error texts of the database layer.
//
// A failure caught by CADODataBase or CADORecordset becomes a 32-bit code
// (in the style of the platform's HRESULTs) with a source and a description,
// and an error text of one of two forms:
//
//   Connection String = <connection string>
//   CADODataBase Error
//   \tCode = 80040e37
//   \tCode meaning = IDispatch error #3127
//   \tSource = Jet 4 engine
//   \tDescription = unknown table 'untis' at position 14 in: select * from untis
//
// and the same with "Query = <statement>" and "CADORecordset Error".
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace db {

// Codes given by this layer.
inline constexpr uint32_t kCodeUnspecified = 0x80004005;     // E_FAIL
inline constexpr uint32_t kCodeNotImplemented = 0x80004001;  // E_NOTIMPL
inline constexpr uint32_t kCodeDiskFull = 0x80070070;
inline constexpr uint32_t kCodeTypeMismatch = 0x80020005;    // a value of the wrong kind
inline constexpr uint32_t kCodeCommandError = 0x80040E14;    // syntax and other statement faults
inline constexpr uint32_t kCodeCannotConvert = 0x80040E07;   // a value that does not fit its column
inline constexpr uint32_t kCodeMissingName = 0x80040E10;     // an unknown column in a statement
inline constexpr uint32_t kCodeNoTable = 0x80040E37;         // an unknown table
inline constexpr uint32_t kCodeIntegrity = 0x80040E2F;       // a duplicate key or name
inline constexpr uint32_t kCodeAuthFailed = 0x80040E4D;      // wrong or missing password
inline constexpr uint32_t kCodeItemNotFound = 0x800A0CC1;    // no column of that name or index
inline constexpr uint32_t kCodeNoCurrentRow = 0x800A0BCD;    // at the end of the rows
inline constexpr uint32_t kCodeObjectClosed = 0x800A0E78;    // connection or row set not open
inline constexpr uint32_t kCodeNoProvider = 0x800A0E7A;      // a provider other than Jet 4
inline constexpr uint32_t kCodeNotUpdatable = 0x800A0CB3;    // the row set cannot be changed

// Sources named in the texts.
inline constexpr const char* kEngineSource = "Jet 4 engine";
inline constexpr const char* kLayerSource = "ADO layer";

// The code for an engine or SQL failure.
uint32_t CodeForStatus(const platform::Status& status);

// "Code meaning": the platform's text for the code; else "IDispatch error
// #%d" (code - 0x80040200) for codes above 0x80040200 up to 0x8004FFFF,
// else "Unknown error 0x%0lX".
std::string CodeMeaning(uint32_t code);

// The two text forms above. `subject` is the connection string or the statement.
std::string DatabaseErrorText(const std::string& subject, uint32_t code,
                              const std::string& source, const std::string& description);
std::string RecordsetErrorText(const std::string& subject, uint32_t code,
                               const std::string& source, const std::string& description);

// True when text is well-formed UTF-8, the only text this layer takes (and
// the engine's own).
bool IsUtf8(const std::string& text);

}  // namespace db
