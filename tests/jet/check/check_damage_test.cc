// The consistency check: every Jet 4 corpus file checks clean (with the
// documented quirks), and each kind of deliberate damage to a copy is
// reported with the page, table or index it concerns.
#include <gtest/gtest.h>

#include <functional>

#include "jet/check/check.h"
#include "jet/database.h"
#include "jet/index/index_page.h"
#include "jet/table/data_page.h"
#include "jet/table/usage_map.h"
#include "support/corpus.h"

namespace jet {
namespace {

using platform::Status;
using FileBytes = std::vector<uint8_t>;

// File offsets in these tests are computed as page number times this size, which is the page size
// of Jet 4 files.
constexpr size_t kPage = 4096;
// Every corpus file holds these pages owned by nothing (checked below):
// Access left them behind, see check.h.
constexpr size_t kTestV2000Unowned = 693;

// A file that cannot be opened gives a failed status, whereas damage inside an opened file gives
// an OK status and problems in the report. The tests below rely on that difference: they assert
// the status first and then look at the report.
Status Check(const std::string& path, const std::string& password, CheckReport* report,
             const CheckOptions& options = CheckOptions{}) {
  std::unique_ptr<Database> db;
  OpenOptions open;
  open.password = password;
  PLATFORM_RETURN_IF_ERROR(Database::Open(path, open, &db));
  return CheckDatabase(db.get(), report, options);
}

TEST(CheckCorpusTest, EveryJet4FileChecksClean) {
  JET_TEST_REQUIRE_CORPUS();
  for (const std::string& name : jet_test::Jet4CorpusFiles()) {
    SCOPED_TRACE(name);
    CheckReport report;
    ASSERT_TRUE(Check(jet_test::CorpusFile(name), jet_test::PasswordFor(name), &report).ok());
    EXPECT_GT(report.tables, 3u);
    // The files that share testV2000's content carry Access's left-over
    // pages; accepting exactly those (by number) makes them clean.
    if (!report.clean()) {
      // Both counts must be the same known number, which leaves no room for a problem of another
      // kind beside the unowned pages. The second run then accepts those very pages and must find
      // nothing else.
      EXPECT_EQ(report.unowned_pages.size(), kTestV2000Unowned) << report.ToString();
      EXPECT_EQ(report.problems.size(), kTestV2000Unowned) << report.ToString();
      CheckOptions options;
      options.accepted_unowned_pages = report.unowned_pages;
      CheckReport again;
      ASSERT_TRUE(Check(jet_test::CorpusFile(name), jet_test::PasswordFor(name), &again, options).ok());
      EXPECT_TRUE(again.clean()) << again.ToString();
    }
    for (const CheckFinding& note : report.notes) {
      // Only system tables may have stale row counts.
      if (note.area == CheckArea::kRowCounts) {
        // rfind with position 0 tests for a prefix: the result is 0 only when the name starts with
        // MSys.
        EXPECT_EQ(note.table.rfind("MSys", 0), 0u) << name;
      }
    }
  }
}

// Where things are in a corpus file, found through the engine.
struct Landmarks {
  std::string user_table;
  PageNumber table_page = 0;
  uint32_t table_map = 0;          // row pointer of its usage map
  PageNumber first_data_page = 0;
  PageNumber index_leaf = 0;       // a leaf with at least two entries
  size_t lval_field_offset = 0;    // file offset of a page/chain long-value field
};

// Turns a row id into an offset in the whole file. The page holds a table of 2-byte entries, one
// for each row, and the mask strips the flag bits from the entry. For page 1, row 0 the result is
// 4096 plus the masked first entry.
size_t RowStart(const FileBytes& file, RowId id) {
  const uint8_t* page = file.data() + id.page * kPage;
  return id.page * kPage + (LoadU16(page + kDataPageRowTableOffset + 2 * id.row) & kRowOffsetMask);
}

// Finds places for the damage cases to hit. The long-value field may come from any table, the
// index and usage map only from a user table with rows. An ASSERT in here ends just this function,
// so the caller has to check the marks again before using them.
void FindLandmarks(const std::string& path, const FileBytes& file, Landmarks* out) {
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, OpenOptions{}, &db).ok());
  // Offsets found through the engine are applied to the raw file bytes, which works only if the
  // pages are stored unmasked.
  ASSERT_EQ(db->header().page_key, 0u);
  for (const std::string& name : db->TableNames(true)) {
    std::shared_ptr<const TableDef> t;
    ASSERT_TRUE(db->GetTable(name, &t).ok());
    std::unique_ptr<TableCursor> c;
    // Long values are kept as references, because the search below needs the field's own bytes and
    // not the value it leads to.
    ASSERT_TRUE(db->OpenCursor(t, ReadOptions::KeepLongValues(), &c).ok());
    bool row = false;
    bool any = false;
    while (c->Next(&row).ok() && row) {
      any = true;
      for (const Value& v : c->values()) {
        // The first suitable field wins; after that the loop goes on only to learn whether the
        // table has rows.
        if (out->lval_field_offset != 0 || v.kind() != ValueKind::kLongValue) continue;
        const LongValueRef& ref = v.as_long_value();
        // The damage cases overwrite bytes 4 to 7 of the field as a row pointer, so values of kind
        // 0x80 and empty values are passed over.
        if (ref.kind() == 0x80 || ref.length() == 0) continue;
        // The 12-byte field lies inside the row: find it there.
        const size_t start = RowStart(file, c->row_id());
        // Starting at the row rather than at the page avoids hitting an equal field of a row
        // stored earlier in the page.
        auto at = std::search(file.begin() + static_cast<std::ptrdiff_t>(start),
                              file.begin() + static_cast<std::ptrdiff_t>((c->row_id().page + 1) * kPage),
                              ref.field.begin(), ref.field.end());
        ASSERT_NE(at, file.end());
        out->lval_field_offset = static_cast<size_t>(at - file.begin());
      }
    }
    if (!any || name.rfind("MSys", 0) == 0 || !out->user_table.empty()) continue;
    if (t->real_indexes.empty()) continue;
    PageNumber leaf = 0;
    // Page 0 is the file header and never an index leaf, so 0 can stand for "not found" and also
    // keeps the loop going.
    for (PageNumber p = 0; p < jet::PagerOf(*db)->page_count() && leaf == 0; ++p) {
      IndexPage page;
      std::span<const uint8_t> bytes(file.data() + p * kPage, kPage);
      // The type byte is tested first, so only pages that claim to be index leaves are decoded;
      // one that does not decode is passed over.
      if (bytes[0] != kIndexLeafPageType || !DecodeIndexPage(p, bytes, &page).ok()) continue;
      // Two entries are the least the swap case can work with, and the owner test keeps out leaves
      // of other tables.
      if (page.table_page == t->page && page.entries.size() >= 2) leaf = p;
    }
    // A table whose leaves are all too small is not an error; the next table is tried.
    if (leaf == 0) continue;
    out->index_leaf = leaf;
    out->user_table = name;
    out->table_page = t->page;
    out->table_map = t->usage_map;
    UsageMap map;
    ASSERT_TRUE(UsageMap::Read(jet::PagerOf(*db), t->usage_map, name, &map).ok());
    Status s;
    ASSERT_TRUE(map.NextPage(jet::PagerOf(*db), 0, &out->first_data_page, &s));
  }
}

// apply changes the bytes of a whole file in memory. The case passes when a single problem has
// both the given area and the message part.
struct Damage {
  const char* what;
  std::function<void(const Landmarks&, FileBytes*)> apply;
  CheckArea area;
  const char* message;  // part of one problem's message
};

TEST(CheckDamageTest, EachDamageIsReported) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string source = jet_test::CorpusFile("jackcess/compIndexTestV2000.mdb");
  ASSERT_FALSE(source.empty());
  const FileBytes original = jet_test::ReadWholeFile(source);
  Landmarks marks;
  // Fatal failures inside the call do not stop this test, hence the three assertions on the marks
  // that follow.
  FindLandmarks(source, original, &marks);
  ASSERT_FALSE(marks.user_table.empty());
  ASSERT_NE(marks.index_leaf, 0u);
  ASSERT_NE(marks.lval_field_offset, 0u);

  const Damage cases[] = {
      {"clear the usage-map bit of a data page",
       [](const Landmarks& m, FileBytes* f) {
         // An inline usage map holds its type in byte 0, its first page in bytes 1 to 4 and a
         // bitmap from byte 5. With a first page of 0, page 37 would be bit 5 of the byte at 5 +
         // 4. Clearing the bit takes the page away from its table while its rows stay in place.
         const size_t map = RowStart(*f, RowId::FromPointer(m.table_map));
         ASSERT_EQ((*f)[map], kUsageMapInline);
         const uint32_t start = LoadU32(f->data() + map + 1);
         const uint32_t bit = m.first_data_page - start;
         (*f)[map + 5 + bit / 8] = static_cast<uint8_t>((*f)[map + 5 + bit / 8] & ~(1u << (bit % 8)));
       },
       CheckArea::kPages, "owned by nothing"},
      {"mark a data page free as well (owned twice)",
       [](const Landmarks& m, FileBytes* f) {
         // Row 0 of page 1 is the map of free pages. Setting the bit there leaves the table's own
         // map alone, so the page is claimed from two sides.
         const size_t map = RowStart(*f, RowId{1, 0});
         ASSERT_EQ((*f)[map], kUsageMapInline);
         const uint32_t bit = m.first_data_page - LoadU32(f->data() + map + 1);
         (*f)[map + 5 + bit / 8] = static_cast<uint8_t>((*f)[map + 5 + bit / 8] | (1u << (bit % 8)));
       },
       CheckArea::kPages, "owned twice"},
      {"drop an index entry",
       [](const Landmarks& m, FileBytes* f) {
         // The span covers the page inside the file's bytes, so encoding into it writes the change
         // back in place.
         std::span<uint8_t> bytes(f->data() + m.index_leaf * kPage, kPage);
         IndexPage page;
         ASSERT_TRUE(DecodeIndexPage(m.index_leaf, bytes, &page).ok());
         page.entries.erase(page.entries.begin());
         // The remaining entries may share a longer prefix than before, so the stored length is
         // worked out again before encoding.
         page.prefix_length = static_cast<uint16_t>(MaxIndexPrefixLength(page));
         ASSERT_TRUE(EncodeIndexPage(page, bytes).ok());
       },
       CheckArea::kIndexes, "live row has no entry"},
      {"swap two index entries' rows",
       [](const Landmarks& m, FileBytes* f) {
         std::span<uint8_t> bytes(f->data() + m.index_leaf * kPage, kPage);
         IndexPage page;
         ASSERT_TRUE(DecodeIndexPage(m.index_leaf, bytes, &page).ok());
         // Only the row pointers change places. The keys stay in order and the entry count stays
         // right, so the damage shows only when each key is compared with the row it points at.
         std::swap(page.entries[0].row, page.entries[1].row);
         page.prefix_length = static_cast<uint16_t>(MaxIndexPrefixLength(page));
         ASSERT_TRUE(EncodeIndexPage(page, bytes).ok());
       },
       CheckArea::kIndexes, "differs from the row's key"},
      {"point a long value at a row that does not exist",
       [](const Landmarks& m, FileBytes* f) {
         (*f)[m.lval_field_offset + 4] = 0xF0;  // row 240
       },
       CheckArea::kLongValues, "dangling"},
      {"point a long value at a data page of a table",
       [](const Landmarks& m, FileBytes* f) {
         // The pointer leads to an existing page of the wrong kind, unlike the case before, where
         // the row is what does not exist.
         const uint32_t pointer = RowId{m.first_data_page, 0}.ToPointer();
         // The pointer is stored low byte first, with the row in the lowest byte. Page 0x123, row
         // 0 is 0x00012300 and is written as 00 23 01 00.
         for (int i = 0; i < 4; ++i) {
           (*f)[m.lval_field_offset + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(pointer >> (8 * i));
         }
       },
       CheckArea::kLongValues, "not a long-value page"},
      {"store a wrong row count",
       [](const Landmarks& m, FileBytes* f) { (*f)[m.table_page * kPage + 16] ^= 0x40; },
       CheckArea::kRowCounts, "the definition stores"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    // Each case starts from a fresh copy, so damage does not add up from one case to the next.
    FileBytes damaged = original;
    d.apply(marks, &damaged);
    const std::string path = jet_test::WriteScratchFile("check_damage.mdb", damaged);
    CheckReport report;
    // Even a damaged file must be checked to the end: the damage belongs in the report, not in the
    // status.
    ASSERT_TRUE(Check(path, "", &report).ok());
    bool found = false;
    // Other problems may stand beside the expected one, since a single damaged place can break
    // several rules at once.
    for (const CheckFinding& p : report.problems) {
      if (p.area == d.area && p.message.find(d.message) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << report.ToString();
  }
}

TEST(CheckDamageTest, AcceptedUnownedPagesAreOnlyThoseNamed) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string source = jet_test::CorpusFile("jackcess/test2V2000.mdb");
  ASSERT_FALSE(source.empty());
  FileBytes file = jet_test::ReadWholeFile(source);
  // Two free pages taken out of the free-page map (page 1, row 0) are
  // owned by nothing; accepting one leaves the other.
  const size_t map = RowStart(file, RowId{1, 0});
  // The bit arithmetic below holds only for an inline map, whose bitmap follows the 5 bytes of
  // type and first page.
  ASSERT_EQ(file[map], kUsageMapInline);
  const uint32_t start = LoadU32(file.data() + map + 1);
  const PageNumber pages = static_cast<PageNumber>(file.size() / kPage);
  std::vector<PageNumber> cleared;
  // Pages 0 and 1 are left out: they are the file header and the page that holds this map.
  for (PageNumber p = 2; p < pages && cleared.size() < 2; ++p) {
    const size_t byte = map + 5 + (p - start) / 8;
    const uint8_t bit = static_cast<uint8_t>(1u << ((p - start) % 8));
    // Only a page whose bit is set is free now. Clearing it leaves the page without any owner,
    // while a bit that is already clear says nothing about ownership.
    if (file[byte] & bit) {
      file[byte] = static_cast<uint8_t>(file[byte] & ~bit);
      cleared.push_back(p);
    }
  }
  ASSERT_EQ(cleared.size(), 2u);
  const PageNumber first = cleared[0];
  const std::string path = jet_test::WriteScratchFile("check_unowned.mdb", file);
  CheckOptions options;
  options.accepted_unowned_pages = {first};
  CheckReport report;
  ASSERT_TRUE(Check(path, "", &report, options).ok());
  ASSERT_EQ(report.problems.size(), 1u) << report.ToString();
  // The pages are collected in ascending order, so the accepted one is the lower and the problem
  // must name the higher.
  EXPECT_EQ(report.problems[0].page, cleared[1]);
  // Accepting a page silences its problem but does not take it off the list of unowned pages.
  EXPECT_EQ(report.unowned_pages, cleared);

  // Noted instead: no problem, one note with the count of those not
  // accepted, the pages still listed.
  options.unowned_pages = UnownedPages::kNote;
  // The report of the previous run, which held a problem, is passed in again; it must come back
  // clean, so nothing of the earlier run may remain in it.
  ASSERT_TRUE(Check(path, "", &report, options).ok());
  EXPECT_TRUE(report.clean()) << report.ToString();
  EXPECT_EQ(report.unowned_pages, cleared);
  EXPECT_NE(report.ToString().find("note: pages: 1 page left unused; compaction reclaims it\n"),
            std::string::npos)
      << report.ToString();
  // With nothing accepted both pages count, which also exercises the plural wording of the note.
  options.accepted_unowned_pages.clear();
  ASSERT_TRUE(Check(path, "", &report, options).ok());
  EXPECT_TRUE(report.clean()) << report.ToString();
  EXPECT_NE(report.ToString().find("note: pages: 2 pages left unused; compaction reclaims them\n"),
            std::string::npos)
      << report.ToString();
}

}  // namespace
}  // namespace jet
