// Adding and replacing a row of a data page in place, against packing the
// page anew.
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

// A replaced row reads, and the page is byte for byte, as the packed page
// with that slot changed.
TEST(DataPageTest, RowReplacedInPlaceIsThePackedPage) {
  const std::string fill(kSize - kDataPageRowTableOffset - 6 - 30, 'f');
  const struct {
    const char* name;
    std::vector<RowSlotContent> before;
    uint16_t row;
    RowSlotContent now;
  } cases[] = {
      {"a middle row grows", {{0, "first"}, {0, "second"}, {0, "third"}}, 1, {0, "second, longer"}},
      {"the first row shrinks", {{0, "a long first row"}, {0, "b"}, {0, "c"}}, 0, {0, "a"}},
      {"the last row keeps its length", {{0, "x"}, {0, "yyyy"}}, 1, {0, "zzzz"}},
      {"a row becomes empty", {{0, "x"}, {0, "gone"}, {0, "z"}}, 1, {0, ""}},
      {"around deleted slots", {{kRowStateDeleted, ""}, {0, "live"}, {kRowStateDeleted, ""}, {0, "tail"}},
       1, {0, "live and longer"}},
      {"a moved row's home becomes a pointer", {{0, "home row bytes"}, {0, "next"}}, 0,
       {kRowFlagOverflow, "\x01\x02\x03\x04"}},
      {"growing into the last free byte", {{0, fill}, {0, std::string(10, 'a')}, {0, "b"}}, 1,
       {0, std::string(10 + kSize - kDataPageRowTableOffset - 6 - fill.size() - 11, 'a')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = PageOf(c.before);
    ASSERT_TRUE(ReplaceRowInPlace(page.bytes.data(), kSize, c.row, c.now.bytes, c.now.state));
    std::vector<RowSlotContent> want = c.before;
    want[c.row] = c.now;
    ExpectSameSlots(SlotsOf(page), want);
    EXPECT_EQ(page.bytes, PageOf(want).bytes);
  }
}

// Where the row cannot be replaced in place the page is left as it was.
TEST(DataPageTest, RowThatCannotBeReplacedInPlaceLeavesThePage) {
  Page no_room = PageOf({{0, std::string(kSize - kDataPageRowTableOffset - 4 - 10, 'z')}, {0, "r"}});
  Page deleted = PageOf({{0, "a"}, {kRowStateDeleted, ""}, {0, "c"}});
  // A deleted slot that still spans bytes (as Access leaves them).
  Page stale = PageOf({{0, "aaaa"}, {0, "bbbb"}, {0, "cccc"}});
  StoreU16(stale.bytes.data() + kDataPageRowTableOffset + 2,
           static_cast<uint16_t>(LoadU16(stale.bytes.data() + kDataPageRowTableOffset + 2) |
                                 kRowStateDeleted));
  Page wrong_free_space = PageOf({{0, "aaaa"}, {0, "bbbb"}});
  StoreU16(wrong_free_space.bytes.data() + kDataPageFreeSpaceOffset, 100);
  const struct {
    const char* name;
    Page* page;
    uint16_t row;
  } cases[] = {
      {"no room to grow", &no_room, 1},
      {"a deleted slot", &deleted, 1},
      {"a missing slot", &deleted, 3},
      {"a deleted slot that spans bytes", &stale, 2},
      {"a free-space field that disagrees", &wrong_free_space, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> kept = c.page->bytes;
    EXPECT_FALSE(ReplaceRowInPlace(c.page->bytes.data(), kSize, c.row, "twelve bytes", 0));
    EXPECT_EQ(c.page->bytes, kept);
  }
}

}  // namespace
}  // namespace jet
