// Status: the result of an operation that can fail, carried as a value.
//
// Every layer from the platform up returns a Status (or fills an output and
// returns one) instead of throwing or aborting. A failed Status names what
// failed in its message: the file, table, page or row.
#pragma once

#include <string>
#include <utility>

namespace platform {

enum class StatusCode {
  kOk = 0,
  kNotFound,         // file, table, column, row or key that is not there
  kIoError,          // the operating system refused a read, write or sync
  kCorrupt,          // a file whose structures contradict themselves
  kNotSupported,     // a valid file or request this program does not handle
  kInvalidArgument,  // a caller's mistake: bad name, bad value, bad state
  kPermission,       // access denied, wrong password
  kBusy,             // another writer holds the file
  kNoSpace,          // the disk is full
  kAlreadyExists,    // a unique key or a name that is already taken
};

class [[nodiscard]] Status {
 public:
  // REQUIRES: nothing. An ok status.
  Status() = default;

  static Status Ok() { return Status(); }
  static Status Error(StatusCode code, std::string message) {
    return Status(code, std::move(message));
  }
  static Status NotFound(std::string m) { return Error(StatusCode::kNotFound, std::move(m)); }
  static Status IoError(std::string m) { return Error(StatusCode::kIoError, std::move(m)); }
  static Status Corrupt(std::string m) { return Error(StatusCode::kCorrupt, std::move(m)); }
  static Status NotSupported(std::string m) {
    return Error(StatusCode::kNotSupported, std::move(m));
  }
  static Status InvalidArgument(std::string m) {
    return Error(StatusCode::kInvalidArgument, std::move(m));
  }
  static Status Permission(std::string m) { return Error(StatusCode::kPermission, std::move(m)); }
  static Status Busy(std::string m) { return Error(StatusCode::kBusy, std::move(m)); }
  static Status NoSpace(std::string m) { return Error(StatusCode::kNoSpace, std::move(m)); }
  static Status AlreadyExists(std::string m) {
    return Error(StatusCode::kAlreadyExists, std::move(m));
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  // The message alone, without the code's name. Empty for an ok status.
  const std::string& message() const { return message_; }
  // "<code name>: <message>", or "OK".
  std::string ToString() const;

  // A copy whose message is "<prefix>: <message>"; ok stays ok.
  Status WithContext(const std::string& prefix) const;

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// The name of a code, e.g. "I/O error".
const char* StatusCodeName(StatusCode code);

// Drops a result on purpose where nothing better can be done with it. Each
// call says why beside it: mostly a clean-up on a path that already reports
// an earlier error, or an unlock (the lock goes with the handle in any case).
inline void IgnoreResult(const Status& /*result*/) {}

}  // namespace platform

// Returns from the enclosing function when the expression yields an error.
#define PLATFORM_RETURN_IF_ERROR(expr)             \
  do {                                             \
    ::platform::Status status_ = (expr);           \
    if (!status_.ok()) return status_;             \
  } while (0)
