// The values bound to the `?` parameters of one statement.
//
// Parameters are numbered from 0 in the order their `?` stands in the
// statement text (Statement::parameter_count of them). A statement's tree is
// never changed by binding: the executor asks Resolve() for the value of each
// ValueExpr, so one parsed statement can run many times with new values.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/status.h"
#include "sql/datum.h"
#include "sql/statement.h"

namespace sql {

class ParameterValues {
 public:
  // No parameters.
  ParameterValues() = default;
  // `count` parameters, none bound yet.
  explicit ParameterValues(size_t count) : values_(count), bound_(count, false) {}

  size_t count() const { return values_.size(); }

  // Binds parameter `index` (0 = the first ?), replacing an earlier value.
  // InvalidArgument when index >= count() or a text value is not UTF-8;
  // nothing changes then.
  platform::Status Bind(size_t index, Datum value);
  bool IsBound(size_t index) const { return index < bound_.size() && bound_[index]; }

  // Ok when every parameter has a value; otherwise InvalidArgument naming the
  // first that has none ("parameter 2 of 3 has no value").
  platform::Status CheckComplete() const;

  // The value of a parameter. REQUIRES: IsBound(index).
  const Datum& at(size_t index) const { return values_[index]; }

  // The value that `value` stands for: its literal, or its parameter's bound
  // value. REQUIRES: value is a literal, or IsBound(value.parameter).
  const Datum& Resolve(const ValueExpr& value) const {
    return value.is_parameter ? values_[value.parameter] : value.literal;
  }

 private:
  std::vector<Datum> values_;
  std::vector<bool> bound_;
};

// Binds values[i] to parameter i of `statement`. InvalidArgument when the
// number of values is not the statement's parameter count, or a text value
// is not UTF-8; *out is then unspecified.
platform::Status BindParameters(const Statement& statement, std::vector<Datum> values,
                                ParameterValues* out);

}  // namespace sql
