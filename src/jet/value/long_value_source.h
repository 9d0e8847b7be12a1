// LongValueSource: the bytes of a binary value that stay where they are (a
// file) until the writer stores them.
//
// A Value made with Value::BinaryFrom carries one. The long-value writer
// pulls the bytes piece by piece, each straight into the long-value row it
// fills, so the value is never whole in memory; a short value (one stored
// inside its row) is read into the row's field at once.
#pragma once

#include <cstdint>
#include <span>

#include "platform/status.h"

namespace jet {

class LongValueSource {
 public:
  virtual ~LongValueSource() = default;

  // The value's length in bytes, fixed for the source's life.
  virtual uint64_t size() const = 0;

  // Fills out with the value's bytes from offset on. An error (naming where
  // the bytes come from) when they cannot all be delivered as the value's:
  // a read fails, or the source no longer holds size() bytes. The writer
  // may ask for the pieces in any order, and for a piece more than once.
  // REQUIRES: offset + out.size() <= size().
  virtual platform::Status ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

}  // namespace jet
