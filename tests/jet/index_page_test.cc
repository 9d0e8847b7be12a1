// Index page decoding: every index page Access wrote in the corpus decodes,
// in key order, with consistent links; small hand-built pages show prefix
// compression and the corruption checks.
#include "jet/index_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "jet/index_key.h"

namespace jet {
namespace {

using Page = std::vector<std::uint8_t>;

std::filesystem::path CorpusDir() {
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
    char header[0x15] = {};
    if (in.read(header, sizeof header) && header[0x14] == 0x01) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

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
        EXPECT_LT(CompareIndexEntries(page.entries[i - 1], page.entries[i]), 0)
            << "page " << n << " entry " << i;
      }
      ++page_count;
      entry_count += static_cast<int>(page.entries.size());
      if (!page.is_leaf) ++intermediate_count;
      if (page.prefix_length > 0) ++prefixed_count;
      decoded.emplace(n, std::move(page));
    }
    // Links: a leaf's successor starts at or after its last key; an
    // intermediate entry repeats the last entry of its child.
    for (const auto& [n, page] : decoded) {
      if (page.next_page != 0 && !page.entries.empty()) {
        auto next = decoded.find(page.next_page);
        ASSERT_NE(next, decoded.end()) << "page " << n << " links to a non-index page";
        EXPECT_EQ(next->second.prev_page, n);
        if (!next->second.entries.empty()) {
          EXPECT_LE(CompareKeys(page.entries.back().key, next->second.entries.front().key), 0);
        }
      }
      if (page.is_leaf) continue;
      for (const IndexEntry& e : page.entries) {
        auto child = decoded.find(e.child_page);
        ASSERT_NE(child, decoded.end()) << "page " << n << " child " << e.child_page;
        ASSERT_FALSE(child->second.entries.empty());
        EXPECT_EQ(child->second.entries.back().key, e.key);
        EXPECT_EQ(child->second.entries.back().row, e.row);
      }
      if (page.tail_page != 0) {
        EXPECT_TRUE(decoded.count(page.tail_page)) << page.tail_page;
      }
    }
  }
  std::printf("decoded %d index pages (%d intermediate, %d with a shared prefix), %d entries\n",
              page_count, intermediate_count, prefixed_count, entry_count);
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
      const std::size_t end = kIndexPageSize - page.free_space;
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
  page.entries.push_back({{}, {1, 0}, 0});
  Page out(kIndexPageSize);
  EXPECT_EQ(EncodeIndexPage(page, out).code(), platform::StatusCode::kInvalidArgument);
  page.entries.clear();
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
  ASSERT_TRUE(DecodeIndexPage(1, out, &back).ok());
  EXPECT_EQ(back.entries.size(), 300u);
}

// A hand-built page: entries given whole; the builder applies the prefix.
Page BuildPage(std::uint8_t type, std::uint16_t prefix, const std::vector<std::vector<std::uint8_t>>& entries) {
  Page page(kIndexPageSize, 0);
  page[0] = type;
  page[1] = 0x01;
  page[0x18] = static_cast<std::uint8_t>(prefix & 0xFF);
  page[0x19] = static_cast<std::uint8_t>(prefix >> 8);
  std::size_t at = 0x1E0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const std::size_t skip = i == 0 ? 0 : prefix;
    std::copy(e.begin() + static_cast<std::ptrdiff_t>(skip), e.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
    at += e.size() - skip;
    const std::size_t bit = at - 0x1E0;
    page[0x1B + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  return page;
}

TEST(IndexPageTest, PrefixIsRestoredAndPointersSplitOff) {
  const Page leaf = BuildPage(0x04, 4,
                              {{0x7F, 0x80, 0x00, 0x00, 0x01, 0x00, 0x01, 0x05, 0x03},
                               {0x7F, 0x80, 0x00, 0x00, 0x02, 0x00, 0x01, 0x05, 0x04}});
  IndexPage page;
  ASSERT_TRUE(DecodeIndexPage(9, leaf, &page).ok());
  ASSERT_EQ(page.entries.size(), 2u);
  EXPECT_EQ(page.entries[1].key, (std::vector<std::uint8_t>{0x7F, 0x80, 0x00, 0x00, 0x02}));
  EXPECT_EQ(page.entries[1].row, (RowPointer{0x000105, 0x04}));

  const Page node = BuildPage(0x03, 0, {{0x7F, 0x62, 0x01, 0x00, 0x00, 0x00, 0x17, 0x01, 0x00, 0x00, 0x01, 0x20}});
  ASSERT_TRUE(DecodeIndexPage(10, node, &page).ok());
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_FALSE(page.is_leaf);
  EXPECT_EQ(page.entries[0].key, (std::vector<std::uint8_t>{0x7F, 0x62, 0x01, 0x00}));
  EXPECT_EQ(page.entries[0].child_page, 0x120u);

  ASSERT_TRUE(DecodeIndexPage(11, BuildPage(0x04, 0, {}), &page).ok());
  EXPECT_TRUE(page.entries.empty());
}

TEST(IndexPageTest, CorruptPagesGiveErrorsNamingThePage) {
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
  }
}

}  // namespace
}  // namespace jet
