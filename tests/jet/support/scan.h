// ScanEverything: opens a database and reads all of it, the way the fuzz
// target and the corruption tests exercise the engine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace jet_test {

struct ScanTotals {
  uint64_t tables = 0;
  uint64_t rows = 0;
  uint64_t long_value_bytes = 0;
};

// Opens path through fs and reads every table (system tables too), every
// row and every long value (whole, and the first one also in pieces).
// Returns the first error; never crashes on corrupt input.
platform::Status ScanEverything(platform::FileSystem* fs, const std::string& path,
                                const std::string& password, ScanTotals* totals);

}  // namespace jet_test
