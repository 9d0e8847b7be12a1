// Adding a row to a data page in place, against packing the page anew.
#include "jet/table/data_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/file/byte_store.h"

namespace jet {
namespace {

constexpr size_t kSize = 4096;

Page PageOf(const std::vector<RowSlotContent>& slots) {
  Page page;
  page.number = 7;
  page.bytes.assign(kSize, 0);
  InitDataPage(page.bytes.data(), kSize, 2);
  RepackDataPage(page.bytes.data(), kSize, slots);
  return page;
}

std::vector<RowSlotContent> SlotsOf(const Page& page) {
  std::vector<RowSlotContent> slots;
  EXPECT_TRUE(ReadRowSlots(page, "t.mdb", &slots).ok());
  return slots;
}

void ExpectSameSlots(const std::vector<RowSlotContent>& got, const std::vector<RowSlotContent>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].state, want[i].state) << "slot " << i;
    EXPECT_EQ(got[i].bytes, want[i].bytes) << "slot " << i;
  }
}

// The row goes in below the others: the page reads as the packed page with
// that row added, and its free space is the same.
TEST(DataPageTest, RowAddedInPlaceReadsAsThePackedPage) {
  const struct {
    const char* name;
    std::vector<RowSlotContent> before;
    RowSlotContent added;
  } cases[] = {
      {"empty page", {}, {0, std::string(40, 'a')}},
      {"after live rows", {{0, "first"}, {kRowFlagOverflow, "2222"}}, {0, "third row"}},
      {"after a deleted slot", {{0, "live"}, {kRowStateDeleted, ""}}, {kRowFlagMovedCopy, "moved"}},
      {"filling the page exactly", {{0, std::string(100, 'x')}},
       {0, std::string(kSize - kDataPageRowTableOffset - 4 - 100, 'y')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = PageOf(c.before);
    uint16_t row = 99;
    ASSERT_TRUE(AppendRowInPlace(page.bytes.data(), kSize, c.added.bytes, c.added.state, &row));
    EXPECT_EQ(row, c.before.size());
    std::vector<RowSlotContent> want = c.before;
    want.push_back(c.added);
    ExpectSameSlots(SlotsOf(page), want);
    EXPECT_EQ(DataPageFreeSpace(page.bytes.data()), DataPageFreeSpace(PageOf(want).bytes.data()));
  }
}

// Where the row cannot go in below the others the page is left as it was.
TEST(DataPageTest, RowThatDoesNotGoInPlaceLeavesThePage) {
  std::vector<RowSlotContent> many(kMaxRowsPerPage, RowSlotContent{0, "r"});
  Page full_directory = PageOf(many);
  Page no_room = PageOf({{0, std::string(kSize - kDataPageRowTableOffset - 2 - 10, 'z')}});
  // The last slot's row lies above the one before it: the space below the
  // rows is not where the directory says.
  Page out_of_order = PageOf({{0, "aaaa"}, {0, "bbbb"}});
  const uint16_t first = LoadU16(out_of_order.bytes.data() + kDataPageRowTableOffset);
  StoreU16(out_of_order.bytes.data() + kDataPageRowTableOffset + 2, static_cast<uint16_t>(first + 2));
  for (Page* page : {&full_directory, &no_room, &out_of_order}) {
    const std::vector<uint8_t> kept = page->bytes;
    uint16_t row = 0;
    EXPECT_FALSE(AppendRowInPlace(page->bytes.data(), kSize, "new row bytes", 0, &row));
    EXPECT_EQ(page->bytes, kept);
  }
}

}  // namespace
}  // namespace jet
