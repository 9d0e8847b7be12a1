// The inline usage-map encoder: the one start-page rule, and the bits of
// the pages it marks read back from the row's bytes.
#include "jet/table/usage_map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "jet/file/byte_order.h"

namespace jet {
namespace {

// Encodes lists of pages as inline usage maps and reads each row back bit by bit. A case pairs its
// pages with the expected start page: 0 when the highest page is within reach, otherwise the
// lowest page rounded down to a multiple of 8. So 1037 starts at 1032, and {515, 900} at 512.
struct InlineMapCase {
  const char* what;
  std::vector<PageNumber> pages;
  PageNumber start;
};

class InlineMapTest : public ::testing::TestWithParam<InlineMapCase> {};

TEST_P(InlineMapTest, StartsByTheRuleAndMarksExactlyItsPages) {
  const InlineMapCase& c = GetParam();
  EXPECT_EQ(InlineUsageMapStart(c.pages), c.start);
  const std::string row = EncodeInlineUsageMap(c.pages);
  ASSERT_EQ(row.size(), kInlineUsageMapRowSize);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(row.data());
  EXPECT_EQ(b[0], kUsageMapInline);
  EXPECT_EQ(LoadU32(b + kInlineUsageMapStartOffset), c.start);
  std::vector<PageNumber> marked;
  // Walks the entire bitmap, not just the expected pages, so a stray bit fails the comparison too.
  // With start 1032, page 1037 is bit 5 of the first byte.
  for (PageNumber bit = 0; bit < kInlineUsageMapReach; ++bit) {
    if ((b[kInlineUsageMapBitmapOffset + bit / 8] >> (bit % 8)) & 1u) marked.push_back(c.start + bit);
  }
  EXPECT_EQ(marked, c.pages);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, InlineMapTest,
    ::testing::Values(InlineMapCase{"empty", {}, 0},
                      InlineMapCase{"low pages start at 0", {1, 14}, 0},
                      InlineMapCase{"last page within reach", {3, 511}, 0},
                      InlineMapCase{"one page beyond reach", {1037}, 1032},
                      InlineMapCase{"pages beyond reach", {600, 700, 1000}, 600},
                      InlineMapCase{"lowest page not a multiple of 8", {515, 900}, 512}),
    [](const ::testing::TestParamInfo<InlineMapCase>& param) {
      std::string name;
      // gtest wants only letters, digits and underscores in these names, so the spaces are
      // replaced.
      for (const char* p = param.param.what; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

}  // namespace
}  // namespace jet
