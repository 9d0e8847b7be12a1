/*
 * Holds one value for each parameter of a parsed statement and checks values as they come in.
 * BindParameters compares the counts first, then starts from a fresh ParameterValues and passes
 * the values through Bind in order, stopping at the first refusal. CheckComplete is for callers
 * that bind one at a time and may leave gaps. Indexes count from 0 in the code and from 1 in
 * messages.
 */
#include "sql/parameters.h"

#include <string>
#include <utility>

#include "sql/token.h"

namespace sql {
namespace {

// A length of 0 means no valid character starts at i; returning at once also keeps the loop from
// standing still. Empty text passes.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8CharLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

platform::Status ParameterValues::Bind(size_t index, Datum value) {
  if (index >= values_.size()) {
    return platform::Status::InvalidArgument(
        "parameter " + std::to_string(index + 1) + " bound, but the statement has " +
        std::to_string(values_.size()) + (values_.size() == 1 ? " parameter" : " parameters"));
  }
  if (value.type() == DatumType::kText && !IsUtf8(value.bytes())) {
    return platform::Status::InvalidArgument("parameter " + std::to_string(index + 1) +
                                             ": text is not valid UTF-8");
  }
  values_[index] = std::move(value);
  bound_[index] = true;
  return platform::Status::Ok();
}

platform::Status ParameterValues::CheckComplete() const {
  for (size_t i = 0; i < bound_.size(); ++i) {
    if (!bound_[i]) {
      return platform::Status::InvalidArgument("parameter " + std::to_string(i + 1) + " of " +
                                               std::to_string(bound_.size()) + " has no value");
    }
  }
  return platform::Status::Ok();
}

platform::Status BindParameters(const Statement& statement, std::vector<Datum> values,
                                ParameterValues* out) {
  // With the counts equal, each index passed to Bind below is in range, so the loop can fail only
  // on text that is not UTF-8.
  if (values.size() != statement.parameter_count) {
    return platform::Status::InvalidArgument(
        std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") +
        " given for " + std::to_string(statement.parameter_count) +
        (statement.parameter_count == 1 ? " parameter" : " parameters"));
  }
  *out = ParameterValues(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    platform::Status status = out->Bind(i, std::move(values[i]));
    if (!status.ok()) return status;
  }
  return platform::Status::Ok();
}

}  // namespace sql
