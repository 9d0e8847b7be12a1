// Index cursor over small trees built in memory: a root with children, a tail
// leaf reached only through links, duplicate keys across leaves, and broken
// links that must end in errors.
#include "jet/index/index_cursor.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "jet/value/index_key.h"

namespace jet {
namespace {

class MemorySource : public IndexPageSource {
 public:
  void Put(std::uint32_t number, IndexPage page) {
    std::vector<std::uint8_t> bytes(kIndexPageSize);
    ASSERT_TRUE(EncodeIndexPage(page, bytes).ok());
    pages_[number] = std::move(bytes);
  }
  platform::Status ReadIndexPage(std::uint32_t number, IndexPage* out) override {
    auto it = pages_.find(number);
    if (it == pages_.end()) return platform::Status::Corrupt("no page " + std::to_string(number));
    ++reads;
    return DecodeIndexPage(number, it->second, out);
  }
  platform::Status LoadIndexPage(std::uint32_t number, std::vector<std::uint8_t>* bytes,
                                 IndexPageReader* reader) override {
    auto it = pages_.find(number);
    if (it == pages_.end()) return platform::Status::Corrupt("no page " + std::to_string(number));
    ++reads;
    *bytes = it->second;
    return reader->Open(number, *bytes);
  }
  std::uint32_t page_count() const override { return 64; }
  int reads = 0;

 private:
  std::map<std::uint32_t, std::vector<std::uint8_t>> pages_;
};

KeyBytes LongKey(std::int64_t v) {
  KeyBytes key;
  EXPECT_TRUE(AppendKeyColumn({KeyColumnType::kLong, true}, v, &key).ok());
  return key;
}

IndexEntry Entry(std::int64_t v, std::uint8_t row, std::uint32_t child = 0) {
  return IndexEntry{LongKey(v), RowPointer{100, row}, child};
}

IndexPage Leaf(std::vector<IndexEntry> entries, std::uint32_t prev, std::uint32_t next) {
  IndexPage p;
  p.is_leaf = true;
  p.prev_page = prev;
  p.next_page = next;
  p.entries = std::move(entries);
  p.prefix_length = static_cast<std::uint16_t>(MaxIndexPrefixLength(p));
  return p;
}

// Root 1 -> leaves 2 (1,3,5) and 3 (5,5,7); tail leaf 4 (9,11) only linked.
class IndexCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IndexPage root;
    root.is_leaf = false;
    root.tail_page = 4;
    root.entries = {Entry(5, 2, 2), Entry(7, 5, 3)};
    source_.Put(1, root);
    source_.Put(2, Leaf({Entry(1, 0), Entry(3, 1), Entry(5, 2)}, 0, 3));
    source_.Put(3, Leaf({Entry(5, 3), Entry(5, 4), Entry(7, 5)}, 2, 4));
    source_.Put(4, Leaf({Entry(9, 6), Entry(11, 7)}, 3, 0));
  }

  // Rows from the current position on.
  std::vector<int> Rows(IndexCursor& c, std::size_t limit = 100) {
    std::vector<int> rows;
    bool has = false;
    while (rows.size() < limit && c.Next(&has).ok() && has) rows.push_back(c.entry().row.row);
    return rows;
  }

  MemorySource source_;
};

TEST_F(IndexCursorTest, WalksEveryEntryInOrderIncludingTheTail) {
  IndexCursor c(&source_, 1);
  ASSERT_TRUE(c.SeekFirst().ok());
  EXPECT_EQ(Rows(c), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  bool has = true;
  EXPECT_TRUE(c.Next(&has).ok());
  EXPECT_FALSE(has);
}

TEST_F(IndexCursorTest, SeekFindsTheFirstEntryAtOrAfterTheKey) {
  const struct {
    std::int64_t key;
    std::vector<int> rows;  // rows from the seek position on
  } cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7}}, {1, {0, 1, 2, 3, 4, 5, 6, 7}}, {4, {2, 3, 4, 5, 6, 7}},
      {5, {2, 3, 4, 5, 6, 7}},  // duplicates spread over two leaves
      {6, {5, 6, 7}},           {8, {6, 7}},  // past every tree entry: the tail
      {11, {7}},                {12, {}},
  };
  for (const auto& tc : cases) {
    IndexCursor c(&source_, 1);
    ASSERT_TRUE(c.Seek(LongKey(tc.key)).ok());
    EXPECT_EQ(Rows(c), tc.rows) << "seek " << tc.key;
  }
}

TEST_F(IndexCursorTest, EqualKeyLookupStopsAtTheFirstGreaterKey) {
  IndexCursor c(&source_, 1);
  const KeyBytes five = LongKey(5);
  ASSERT_TRUE(c.Seek(five).ok());
  std::vector<int> rows;
  for (bool has; c.Next(&has).ok() && has && c.entry().key == five;) rows.push_back(c.entry().row.row);
  EXPECT_EQ(rows, (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(KeyHasPrefix(five, std::span(five).first(2)));
  EXPECT_FALSE(KeyHasPrefix(std::span(five).first(2), five));
}

TEST_F(IndexCursorTest, BrokenTreesEndInErrors) {
  bool has = false;
  {
    IndexCursor c(&source_, 1);
    EXPECT_EQ(c.Next(&has).code(), platform::StatusCode::kInvalidArgument);  // no seek yet
  }
  {
    source_.Put(4, Leaf({Entry(9, 6)}, 3, 2));  // tail links back: a loop
    IndexCursor c(&source_, 1);
    ASSERT_TRUE(c.SeekFirst().ok());
    platform::Status st;
    int steps = 0;
    while ((st = c.Next(&has)).ok() && has && steps < 1000) ++steps;
    EXPECT_FALSE(st.ok());  // out of order on wrapping, or the loop bound
    EXPECT_LT(steps, 1000);
  }
  {
    IndexPage self;
    self.is_leaf = false;
    self.entries = {Entry(1, 0, 20)};
    source_.Put(20, self);  // a node whose child is itself
    IndexCursor c(&source_, 20);
    EXPECT_EQ(c.SeekFirst().code(), platform::StatusCode::kCorrupt);
  }
  {
    IndexCursor c(&source_, 99);  // root that is not there
    EXPECT_FALSE(c.SeekFirst().ok());
  }
}

}  // namespace
}  // namespace jet
