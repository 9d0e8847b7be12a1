// Index page decoding: every index page Access wrote in the corpus decodes,
// in key order, with consistent links; small hand-built pages show prefix
// compression and the corruption checks.
#include "jet/index/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "jet/value/index_key.h"

namespace jet {
namespace {

using Page = std::vector<std::uint8_t>;

// Checks decoding, encoding, child choice and in-place leaf edits of index pages against one
// another, so that a mistake in one shows as a disagreement. The corpus tests go from CorpusDir
// through Jet4Files and ReadPages to the decoder, and skip when no files are found; the other
// tests use pages built by hand or at random. BuildPage lays bytes out without the encoder, which
// keeps its decoding checks independent of it. For leaf edits, Probes chooses the entries to try
// and CheckEdit plans, applies and compares each change with the list from Expected.
std::filesystem::path CorpusDir() {
  // The environment variable wins over the folder set at build time. With neither, the path is
  // empty, Jet4Files finds nothing and the corpus tests skip.
  if (const char* env = std::getenv("LIBUPDATER_SHARED")) return std::filesystem::path(env) / "corpus";
#ifdef LIBUPDATER_SHARED_DIR
  return std::filesystem::path(LIBUPDATER_SHARED_DIR) / "corpus";
#else
  return {};
#endif
}

// Jet 4 .mdb files of the corpus (version byte 0x01 at offset 0x14).
std::vector<std::filesystem::path> Jet4Files() {
  std::vector<std::filesystem::path> files;
  const auto dir = CorpusDir();
  if (dir.empty() || !std::filesystem::exists(dir)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".mdb") continue;
    std::ifstream in(e.path(), std::ios::binary);
    // 0x15 bytes reach just up to offset 0x14. A file shorter than that fails the read and is left
    // out.
    char header[0x15] = {};
    if (in.read(header, sizeof header) && header[0x14] == 0x01) files.push_back(e.path());
  }
  // Directory iteration has no fixed order; sorting makes runs and their output repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// The position in the result is the page number, which callers pass on to the decoder and look
// links up by. A partial page at the end of the file fails the read and is dropped.
std::vector<Page> ReadPages(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Page> pages;
  Page page(kIndexPageSize);
  while (in.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(page.size()))) {
    pages.push_back(page);
  }
  return pages;
}

TEST(IndexPageTest, EveryCorpusIndexPageDecodesInKeyOrder) {
  const auto files = Jet4Files();
  if (files.empty()) GTEST_SKIP() << "corpus not found under " << CorpusDir();
  int page_count = 0, entry_count = 0, intermediate_count = 0, prefixed_count = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<Page> pages = ReadPages(file);
    std::map<std::uint32_t, IndexPage> decoded;
    for (std::uint32_t n = 0; n < pages.size(); ++n) {
      if (!IsIndexPage(pages[n])) continue;
      IndexPage page;
      platform::Status st = DecodeIndexPage(n, pages[n], &page);
      ASSERT_TRUE(st.ok()) << st.ToString();
      for (std::size_t i = 1; i < page.entries.size(); ++i) {
        // Strictly less, so an entry with the same key and row as its neighbour fails too. Equal
        // keys are fine as long as their rows ascend.
        EXPECT_LT(CompareIndexEntries(page.entries[i - 1], page.entries[i]), 0)
            << "page " << n << " entry " << i;
      }
      ++page_count;
      entry_count += static_cast<int>(page.entries.size());
      if (!page.is_leaf) ++intermediate_count;
      if (page.prefix_length > 0) ++prefixed_count;
      // Moves the page out, so the counters above have to be updated first.
      decoded.emplace(n, std::move(page));
    }
    // Links: a leaf's successor starts at or after its last key; an
    // intermediate entry repeats the last entry of its child.
    for (const auto& [n, page] : decoded) {
      // Links may point to higher page numbers, so they are checked in a second loop once the
      // whole file is decoded. A next_page of 0 means there is no successor.
      if (page.next_page != 0 && !page.entries.empty()) {
        auto next = decoded.find(page.next_page);
        ASSERT_NE(next, decoded.end()) << "page " << n << " links to a non-index page";
        EXPECT_EQ(next->second.prev_page, n);
        if (!next->second.entries.empty()) {
          // Equality is allowed here because duplicates of one key may continue on the next leaf.
          EXPECT_LE(CompareKeys(page.entries.back().key, next->second.entries.front().key), 0);
        }
      }
      if (page.is_leaf) continue;
      for (const IndexEntry& e : page.entries) {
        auto child = decoded.find(e.child_page);
        ASSERT_NE(child, decoded.end()) << "page " << n << " child " << e.child_page;
        // Must hold before the two back() calls below, which need a last entry.
        ASSERT_FALSE(child->second.entries.empty());
        EXPECT_EQ(child->second.entries.back().key, e.key);
        EXPECT_EQ(child->second.entries.back().row, e.row);
      }
      // The tail is not among the entries, so the loop above did not check it. A value of 0 means
      // there is none.
      if (page.tail_page != 0) {
        EXPECT_TRUE(decoded.count(page.tail_page)) << page.tail_page;
      }
    }
  }
  std::printf("decoded %d index pages (%d intermediate, %d with a shared prefix), %d entries\n",
              page_count, intermediate_count, prefixed_count, entry_count);
  // Guards against a corpus without intermediate or prefixed pages, where the checks above would
  // pass without testing those cases.
  EXPECT_GT(intermediate_count, 0);
  EXPECT_GT(prefixed_count, 0);
}

// Re-encoding what was decoded gives back the bytes Access wrote: header
// links, shared prefix, entry map, entries and free space.
TEST(IndexPageTest, EncodingReproducesCorpusPages) {
  const auto files = Jet4Files();
  if (files.empty()) GTEST_SKIP() << "corpus not found under " << CorpusDir();
  int compared = 0;
  for (const auto& file : files) {
    const std::vector<Page> pages = ReadPages(file);
    for (std::uint32_t n = 0; n < pages.size(); ++n) {
      if (!IsIndexPage(pages[n])) continue;
      IndexPage page;
      ASSERT_TRUE(DecodeIndexPage(n, pages[n], &page).ok());
      Page again(kIndexPageSize);
      ASSERT_TRUE(EncodeIndexPage(page, again).ok());
      // One past the last used byte. What follows is free space whose content the comparison
      // leaves out.
      const std::size_t end = kIndexPageSize - page.free_space;
      // Compares the half-open range from `from` to `to` at the same offsets in both pages.
      const auto same = [&](std::size_t from, std::size_t to) {
        return std::equal(pages[n].begin() + static_cast<std::ptrdiff_t>(from),
                          pages[n].begin() + static_cast<std::ptrdiff_t>(to),
                          again.begin() + static_cast<std::ptrdiff_t>(from));
      };
      // 0x08..0x0B and 0x1A are not part of the structure.
      EXPECT_TRUE(same(0, 8) && same(0x0C, 0x1A) && same(0x1B, end))
          << file.filename().string() << " page " << n;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(IndexPageTest, EncodingRefusesWhatCannotBeStored) {
  IndexPage page;
  // An entry with an empty key is refused even though the page has plenty of room.
  page.entries.push_back({{}, {1, 0}, 0});
  Page out(kIndexPageSize);
  EXPECT_EQ(EncodeIndexPage(page, out).code(), platform::StatusCode::kInvalidArgument);
  page.entries.clear();
  // Each entry takes 10 bytes, 6 of key and 4 of row pointer. 400 of them need 4000 bytes and do
  // not fit behind the header, while the 300 kept below need 3000 and do. The cast wraps after
  // 255, so keys repeat and fall out of order, which neither encoding nor decoding refuses here.
  for (int i = 0; i < 400; ++i) {
    page.entries.push_back({std::vector<std::uint8_t>(6, static_cast<std::uint8_t>(i)), {1, 0}, 0});
  }
  EXPECT_EQ(EncodeIndexPage(page, out).code(), platform::StatusCode::kNoSpace);
  page.entries.resize(300);
  EXPECT_TRUE(EncodeIndexPage(page, out).ok());
  page.prefix_length = 1;  // the entries share nothing
  EXPECT_EQ(MaxIndexPrefixLength(page), 0u);
  EXPECT_EQ(EncodeIndexPage(page, out).code(), platform::StatusCode::kInvalidArgument);
  page.prefix_length = 0;
  IndexPage back;
  // `out` was filled by the encoding that succeeded. The refused one after it must have left a
  // page that still decodes to the 300 entries.
  ASSERT_TRUE(DecodeIndexPage(1, out, &back).ok());
  EXPECT_EQ(back.entries.size(), 300u);
}

// A hand-built page: entries given whole; the builder applies the prefix.
Page BuildPage(std::uint8_t type, std::uint16_t prefix, const std::vector<std::vector<std::uint8_t>>& entries) {
  Page page(kIndexPageSize, 0);
  page[0] = type;
  page[1] = 0x01;
  // Header numbers are stored low byte first, unlike the pointers inside entries, which have their
  // high byte first.
  page[0x18] = static_cast<std::uint8_t>(prefix & 0xFF);
  page[0x19] = static_cast<std::uint8_t>(prefix >> 8);
  // Entries start at 0x1E0, behind the header and the entry map that begins at 0x1B.
  std::size_t at = 0x1E0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // The first entry is stored whole and supplies the prefix; the later ones leave it out.
    const std::size_t skip = i == 0 ? 0 : prefix;
    std::copy(e.begin() + static_cast<std::ptrdiff_t>(skip), e.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
    at += e.size() - skip;
    // The map marks where each entry ends, one bit for each byte counted from 0x1E0. With prefix
    // 4, two entries of 9 bytes end at 9 and 9 + 5 = 14, which sets bits 1 and 6 of the byte at
    // 0x1C. The start of the first entry needs no bit.
    const std::size_t bit = at - 0x1E0;
    page[0x1B + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  return page;
}

// The child a descent takes from an intermediate page, at the rule's
// edges, through every way of reading the page: decoded entries and the
// page read in place, with a row (the writer's descent) and without (a
// cursor's seek, which wants the key's first entry).
TEST(IndexPageTest, ChildChoiceAtItsEdges) {
  IndexPage node;
  node.page_number = 7;
  node.is_leaf = false;
  node.tail_page = 200;
  // A descent takes the first entry not below what is sought. Key 0x20 with row (5, 2) passes (5,
  // 1) and stops at (5, 3), child 103; the key alone stops at (5, 1), child 102. A key past 0x30
  // still takes the last entry's child 104 and not the tail 200, which is chosen when there are no
  // entries.
  node.entries = {{{0x10}, {1, 0}, 101}, {{0x20}, {5, 1}, 102}, {{0x20}, {5, 3}, 103}, {{0x30}, {1, 0}, 104}};
  IndexPage empty = node;
  empty.entries.clear();
  IndexPage empty_without_tail = empty;
  empty_without_tail.tail_page = 0;

  // Each case carries two expected children, because a search with a row and one by key alone can
  // part ways when a key is repeated or the row lies past its entry.
  struct Case {
    const char* what;
    const IndexPage* page;
    std::vector<std::uint8_t> key;
    RowPointer row;
    IndexDescent descent;
    std::uint32_t child;  // with `row`
    std::uint32_t first_of_key;  // seeking the key alone
  };
  const std::vector<Case> cases = {
      {"empty key: the first child", &node, {}, {}, IndexDescent::kToKey, 101, 101},
      {"below every key", &node, {0x01}, {}, IndexDescent::kToKey, 101, 101},
      {"equal to the first entry's key", &node, {0x10}, {1, 0}, IndexDescent::kToKey, 101, 101},
      {"equal key, row past its entry", &node, {0x10}, {1, 1}, IndexDescent::kToKey, 102, 101},
      {"between two keys", &node, {0x10, 0x00}, {}, IndexDescent::kToKey, 102, 102},
      {"repeated key, row between its entries", &node, {0x20}, {5, 2}, IndexDescent::kToKey, 103, 102},
      {"repeated key, row past both", &node, {0x20}, {6, 0}, IndexDescent::kToKey, 104, 102},
      {"the last entry", &node, {0x30}, {1, 0}, IndexDescent::kToKey, 104, 104},
      {"past the last entry: its child", &node, {0x31}, {}, IndexDescent::kToKey, 104, 104},
      {"leftmost, whatever the key", &node, {0xFF}, {9, 9}, IndexDescent::kLeftmost, 101, 101},
      {"no entries: the tail", &empty, {0x10}, {}, IndexDescent::kToKey, 200, 200},
      {"no entries, leftmost: the tail", &empty, {}, {}, IndexDescent::kLeftmost, 200, 200},
      {"no entries and no tail", &empty_without_tail, {0x10}, {}, IndexDescent::kToKey, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page bytes(kIndexPageSize);
    ASSERT_TRUE(EncodeIndexPage(*c.page, bytes).ok());
    IndexPageReader reader;
    ASSERT_TRUE(reader.Open(c.page->page_number, bytes).ok());
    // Turns a slot into a page number, so that results can be compared with the table. The tail
    // slot is no index into the entries and has to be caught first; with no tail it gives 0.
    auto child = [&](std::size_t slot) {
      return slot == kIndexTailSlot ? c.page->tail_page : c.page->entries[slot].child_page;
    };
    const IndexEntry sought{c.key, c.row, 0};
    EXPECT_EQ(child(IndexChildSlot(c.page->entries, sought, c.descent)), c.child);
    EXPECT_EQ(child(IndexChildSlot(reader, c.key, c.row, c.descent)), c.child);

    IndexChildChoice in_place;
    // This call and the next take no row, so their result is held against first_of_key and not
    // against child.
    ASSERT_TRUE(ChooseIndexChild(c.page->page_number, bytes, c.key, c.descent, &in_place).ok());
    IndexChildChoice decoded;
    ChooseIndexChild(*c.page, c.key, c.descent, &decoded);
    for (const IndexChildChoice& choice : {in_place, decoded}) {
      EXPECT_FALSE(choice.is_leaf);
      EXPECT_EQ(choice.next_page, c.first_of_key);
    }
  }
}

TEST(IndexPageTest, PrefixIsRestoredAndPointersSplitOff) {
  // The second entry is stored as its last 5 bytes, and decoding has to put 7F 80 00 00 back in
  // front. The last 4 bytes of a whole leaf entry are the row pointer: three of page, high byte
  // first, and one of row, so 00 01 05 04 is page 0x105, row 4.
  const Page leaf = BuildPage(0x04, 4,
                              {{0x7F, 0x80, 0x00, 0x00, 0x01, 0x00, 0x01, 0x05, 0x03},
                               {0x7F, 0x80, 0x00, 0x00, 0x02, 0x00, 0x01, 0x05, 0x04}});
  IndexPage page;
  ASSERT_TRUE(DecodeIndexPage(9, leaf, &page).ok());
  ASSERT_EQ(page.entries.size(), 2u);
  EXPECT_EQ(page.entries[1].key, (std::vector<std::uint8_t>{0x7F, 0x80, 0x00, 0x00, 0x02}));
  EXPECT_EQ(page.entries[1].row, (RowPointer{0x000105, 0x04}));

  // An intermediate entry has 4 more bytes after the row pointer, the child page with its high
  // byte first: 00 00 01 20 is 0x120. Of the 12 bytes, 4 remain as the key.
  const Page node = BuildPage(0x03, 0, {{0x7F, 0x62, 0x01, 0x00, 0x00, 0x00, 0x17, 0x01, 0x00, 0x00, 0x01, 0x20}});
  ASSERT_TRUE(DecodeIndexPage(10, node, &page).ok());
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_FALSE(page.is_leaf);
  EXPECT_EQ(page.entries[0].key, (std::vector<std::uint8_t>{0x7F, 0x62, 0x01, 0x00}));
  EXPECT_EQ(page.entries[0].child_page, 0x120u);

  // A leaf without entries has no bit set in its map and is valid, not corrupt.
  ASSERT_TRUE(DecodeIndexPage(11, BuildPage(0x04, 0, {}), &page).ok());
  EXPECT_TRUE(page.entries.empty());
}

TEST(IndexPageTest, CorruptPagesGiveErrorsNamingThePage) {
  // A leaf entry needs at least the 4 bytes of its row pointer and an intermediate one 8 with the
  // child. The cases with 2 and 6 bytes fall below that, and a prefix of 40 cannot come from a
  // first entry of 6 bytes.
  const struct {
    const char* what;
    Page page;
  } cases[] = {
      {"short page", Page(100, 0x04)},
      {"data page", BuildPage(0x01, 0, {})},
      {"bad marker", [] { Page p = BuildPage(0x04, 0, {}); p[1] = 0x07; return p; }()},
      {"prefix longer than first entry", BuildPage(0x04, 40, {{0x7F, 0x01, 0, 0, 1, 0}})},
      {"entry shorter than its pointer", BuildPage(0x04, 0, {{0x7F, 0x01}})},
      {"intermediate entry without child", BuildPage(0x03, 0, {{0x7F, 0x01, 0, 0, 1, 0}})},
  };
  for (const auto& c : cases) {
    IndexPage page;
    platform::Status st = DecodeIndexPage(77, c.page, &page);
    EXPECT_EQ(st.code(), platform::StatusCode::kCorrupt) << c.what;
    EXPECT_NE(st.message().find("index page 77"), std::string::npos) << st.message();
    // Reading in place refuses the same pages with the same message.
    IndexPageReader reader;
    platform::Status in_place = reader.Open(77, c.page);
    EXPECT_EQ(in_place.code(), platform::StatusCode::kCorrupt) << c.what;
    EXPECT_EQ(in_place.message(), st.message()) << c.what;
  }
}

// ---- Changes made where the bytes lie ------------------------------------

// The decoded entries of `page` with (key, row) added or taken off, as the
// general path would have them.
std::vector<IndexEntry> Expected(const IndexPage& page, const IndexEntry& entry, bool insert) {
  std::vector<IndexEntry> entries = page.entries;
  // Finds the entry itself or the place where it belongs, so inserting here keeps the order.
  auto it = std::lower_bound(entries.begin(), entries.end(), entry, [](const IndexEntry& a, const IndexEntry& b) {
    return CompareIndexEntries(a, b) < 0;
  });
  if (insert) {
    entries.insert(it, entry);
  } else {
    // Needs the entry to be present, or a neighbour would be erased. CheckEdit asserts this before
    // it calls.
    entries.erase(it);
  }
  return entries;
}

// Counts both outcomes, since a planner that refused everything would otherwise pass CheckEdit
// without a single edit being compared.
struct EditCount {
  int planned = 0;
  int refused = 0;
};

// Plans the change of `entry` on `bytes`; when planned, applies it to a copy
// and checks that the page decodes to the expected entries, keeps its
// header and prefix, states its free space, and (own pages) equals what the
// encoder writes for those entries with the same prefix; the planning
// reader, told of the edit, reads the new page as a fresh one does.
void CheckEdit(std::uint32_t number, const Page& bytes, const IndexEntry& entry, bool insert,
               bool keep_last, bool compare_bytes, EditCount* count) {
  IndexPage before;
  ASSERT_TRUE(DecodeIndexPage(number, bytes, &before).ok());
  // Looks the entry up in the decoded list, independently of the planner, whose `exists` is held
  // against it below.
  const bool there = std::any_of(before.entries.begin(), before.entries.end(), [&](const IndexEntry& e) {
    return CompareIndexEntries(e, entry) == 0;
  });
  IndexPageReader reader;
  ASSERT_TRUE(reader.Open(number, bytes).ok());
  LeafEdit edit;
  if (insert) {
    PlanLeafInsert(reader, entry.key, entry.row, keep_last, &edit);
  } else {
    PlanLeafRemove(reader, entry.key, entry.row, keep_last, &edit);
  }
  // `exists` has to be right for refused edits too, so it is checked before the early return.
  ASSERT_EQ(edit.exists, there);
  // A refusal is a valid answer, left to the general path of decoding and encoding, and is just
  // counted.
  if (!edit.planned) {
    ++count->refused;
    return;
  }
  // A planned insert means the entry was absent, a planned removal that it was there.
  ASSERT_TRUE(insert ? !there : there);
  ++count->planned;
  // Edits a copy, because the callers try many more probes on the same `bytes`.
  Page after = bytes;
  ApplyLeafEdit(edit, entry.key, entry.row, after);
  // The planning reader follows the edit to where a fresh open finds the
  // entries.
  reader.FollowEdit(edit, after);
  IndexPageReader fresh;
  ASSERT_TRUE(fresh.Open(number, after).ok());
  ASSERT_EQ(reader.size(), fresh.size()) << "page " << number;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    // Equal ends for all entries mean that the reader that followed the edit cuts the page exactly
    // as one opened on the new bytes.
    ASSERT_EQ(reader.end(i), fresh.end(i)) << "page " << number << " entry " << i;
  }
  IndexPage changed;
  ASSERT_TRUE(DecodeIndexPage(number, after, &changed).ok()) << "page " << number;
  const std::vector<IndexEntry> want = Expected(before, entry, insert);
  ASSERT_EQ(changed.entries.size(), want.size()) << "page " << number;
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(changed.entries[i].key, want[i].key) << "page " << number << " entry " << i;
    ASSERT_EQ(changed.entries[i].row, want[i].row) << "page " << number << " entry " << i;
  }
  // The parent's entry repeats the last entry of its child, so an edit that keeps the last one
  // leaves the parent correct.
  if (keep_last) {
    ASSERT_EQ(CompareIndexEntries(changed.entries.back(), before.entries.back()), 0);
  }
  EXPECT_EQ(changed.prefix_length, before.prefix_length);
  EXPECT_EQ(changed.next_page, before.next_page);
  EXPECT_EQ(changed.prev_page, before.prev_page);
  EXPECT_EQ(changed.table_page, before.table_page);
  // Adds up the space by hand: the first entry whole, the others without the prefix. Two entries
  // of 9 bytes with prefix 4 end at 0x1E0 + 9 + 5 = 494.
  std::size_t used = 0x1E0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    used += IndexEntrySize(want[i], true) - (i == 0 ? 0 : before.prefix_length);
  }
  EXPECT_EQ(changed.free_space, kIndexPageSize - used);
  // Compares the whole page, free space included, so an edit must leave the same bytes behind the
  // entries as encoding into a zeroed page. Corpus pages pass false, since they may hold other
  // bytes there and in the header places the encoder does not reproduce.
  if (compare_bytes) {
    IndexPage encoded = changed;
    Page again(kIndexPageSize);
    ASSERT_TRUE(EncodeIndexPage(encoded, again).ok());
    ASSERT_TRUE(again == after) << "page " << number;
  }
}

// Entries to try on a leaf: each entry (remove, or insert again: exists),
// its key with rows around its own, keys just below and above it.
std::vector<IndexEntry> Probes(const IndexPage& page) {
  // Two extremes, a very low and a very high key, which also give an empty page something to
  // insert.
  std::vector<IndexEntry> probes = {{{0x00}, {1, 0}, 0}, {{0xFF, 0xFF, 0xFF}, {0xFFFFFF, 0xFF}, 0}};
  for (const IndexEntry& e : page.entries) {
    probes.push_back({e.key, e.row, 0});
    // Row 255 wraps to 0 here, which is still a usable probe. A probe may happen to equal another
    // entry, because CheckEdit finds out by itself what is present.
    probes.push_back({e.key, {e.row.page, static_cast<std::uint8_t>(e.row.row + 1)}, 0});
    probes.push_back({e.key, {e.row.page > 0 ? e.row.page - 1 : 0, e.row.row}, 0});
    // A key with a zero byte added sorts directly after the key itself.
    std::vector<std::uint8_t> above = e.key;
    above.push_back(0x00);
    probes.push_back({above, e.row, 0});
    std::vector<std::uint8_t> below = e.key;
    // Lowering a last byte of 0 would wrap to 0xFF and give a larger key, so such keys get no
    // probe below them.
    if (!below.empty() && below.back() > 0) {
      --below.back();
      probes.push_back({below, e.row, 0});
    }
  }
  return probes;
}

TEST(IndexPageTest, InPlaceEditsOfCorpusLeavesMatchTheirDecodedEntries) {
  const auto files = Jet4Files();
  if (files.empty()) GTEST_SKIP() << "corpus not found under " << CorpusDir();
  EditCount count;
  for (const auto& file : files) {
    const std::vector<Page> pages = ReadPages(file);
    for (std::uint32_t n = 0; n < pages.size(); ++n) {
      // In-place edits are planned for leaves, so intermediate pages are passed over.
      if (!IsIndexPage(pages[n]) || pages[n][0] != kIndexLeafPageType) continue;
      IndexPage page;
      ASSERT_TRUE(DecodeIndexPage(n, pages[n], &page).ok());
      for (const IndexEntry& probe : Probes(page)) {
        for (bool keep_last : {false, true}) {
          for (bool insert : {true, false}) {
            SCOPED_TRACE(file.filename().string());
            CheckEdit(n, pages[n], probe, insert, keep_last, false, &count);
            // A failed ASSERT leaves CheckEdit but not this loop, so the test has to stop itself.
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
  std::printf("%d in-place edits of corpus leaves planned, %d left to the general path\n",
              count.planned, count.refused);
  EXPECT_GT(count.planned, 0);
}

// Pages of our own encoder: random entries sharing prefixes of every
// length, a prefix from none to the most they allow, pages from empty to
// full; the edited bytes equal the encoder's for the new entries.
TEST(IndexPageTest, InPlaceEditsWriteWhatTheEncoderWrites) {
  // The fixed seed makes the generator give the same numbers in each run, so a failure can be
  // repeated.
  std::mt19937 rng(11);
  EditCount count;
  for (int round = 0; round < 120; ++round) {
    IndexPage page;
    page.page_number = 40;
    page.table_page = 2;
    // Changing links between rounds lets the header checks in CheckEdit see values other than 0.
    page.next_page = round % 3 == 0 ? 41 : 0;
    page.prev_page = round % 5 == 0 ? 39 : 0;
    // About a third of the rounds get 0 to 3 entries, where the first and last entry matter most;
    // the rest get up to 399.
    const std::size_t n = rng() % 3 == 0 ? rng() % 4 : rng() % 400;
    const std::vector<std::uint8_t> stem = {0x7F, static_cast<std::uint8_t>(rng() % 3), 0x41};
    for (std::size_t i = 0; i < n; ++i) {
      IndexEntry e;
      // Keys take 1 to 3 bytes of the stem and then up to 3 small ones, so they share prefixes of
      // differing length and often repeat.
      e.key.assign(stem.begin(), stem.begin() + static_cast<std::ptrdiff_t>(1 + rng() % stem.size()));
      const std::size_t extra = rng() % 4;
      for (std::size_t k = 0; k < extra; ++k) e.key.push_back(static_cast<std::uint8_t>(rng() % 4));
      e.row = {static_cast<std::uint32_t>(rng() % 3 + 1), static_cast<std::uint8_t>(rng() % 4)};
      page.entries.push_back(e);
    }
    std::sort(page.entries.begin(), page.entries.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });
    // std::unique drops neighbours alone, so it has to follow the sort. Repeated entries would
    // leave a removal unclear about which one it takes.
    page.entries.erase(std::unique(page.entries.begin(), page.entries.end(),
                                   [](const IndexEntry& a, const IndexEntry& b) {
                                     return CompareIndexEntries(a, b) == 0;
                                   }),
                       page.entries.end());
    const std::size_t most = MaxIndexPrefixLength(page);
    // The remainder by most + 1 includes both ends: with most = 3 the prefix is 0, 1, 2 or 3.
    page.prefix_length = static_cast<std::uint16_t>(most == 0 ? 0 : rng() % (most + 1));
    Page bytes(kIndexPageSize);
    if (!EncodeIndexPage(page, bytes).ok()) continue;  // more than a page holds
    std::vector<IndexEntry> probes = Probes(page);
    for (int k = 0; k < 8; ++k) {
      IndexEntry e;
      e.key = {0x7F, static_cast<std::uint8_t>(rng() % 3), static_cast<std::uint8_t>(rng() % 0x50)};
      e.row = {static_cast<std::uint32_t>(rng() % 3 + 1), static_cast<std::uint8_t>(rng() % 4)};
      probes.push_back(e);
    }
    // Shuffled before the cut to 48, so that the probes kept come from the whole page and not just
    // from its lowest keys.
    std::shuffle(probes.begin(), probes.end(), rng);
    probes.resize(std::min<std::size_t>(probes.size(), 48));
    for (const IndexEntry& probe : probes) {
      for (bool insert : {true, false}) {
        // Even rounds ask for the last entry to stay, odd ones allow it to change.
        CheckEdit(40, bytes, probe, insert, round % 2 == 0, true, &count);
        if (HasFatalFailure()) return;
      }
    }
  }
  // Both outcomes must occur: enough planned edits to compare with the encoder, and some that the
  // planner turned down.
  EXPECT_GT(count.planned, 500);
  EXPECT_GT(count.refused, 0);
}

}  // namespace
}  // namespace jet
