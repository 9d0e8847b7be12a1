// A library in another language's sort order, made from one the engine or
// Access wrote in the General order: the header's sort order and that of
// every Text and Memo column are rewritten in place. The index keys stay as
// they were written (bytes the engine cannot recompute under the new
// order), which is what such a library looks like to the engine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace jet_test {

// Sort orders of Access on a Chinese (PRC) and on a Russian system.
inline constexpr uint16_t kSortOrderChinesePrc = 2052;
inline constexpr uint16_t kSortOrderCyrillic = 1049;

// Rewrites the sort order of the closed file at `path` (header and every
// Text and Memo column of every table, system tables included).
// NotSupported for a file whose pages are masked with a page key.
platform::Status ChangeSortOrder(const std::string& path, const std::string& password,
                                 uint16_t sort_order);

}  // namespace jet_test
