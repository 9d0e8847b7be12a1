// Table definitions built from a parsed TableDef read back as the same
// definition, for every table of every Jet 4 corpus file.
#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/table/table_def_builder.h"
#include "support/corpus.h"
#include "support/memory_file_system.h"

namespace jet {
namespace {

// Checks that encoding a parsed table definition loses nothing. The first test encodes each table
// of the corpus, splits the bytes over the table's own page numbers, lays those pages over a copy
// of the file in memory and parses that copy again; this helper then compares the two definitions
// field by field. Byte equality with the original pages is counted but not demanded. The second
// test feeds hand-made definitions to the encoder and splitter to pin down what they refuse and
// where page counts step up.
void ExpectSameDefinition(const TableDef& a, const TableDef& b) {
  EXPECT_EQ(a.pages, b.pages);
  EXPECT_EQ(a.row_count, b.row_count);
  EXPECT_EQ(a.next_autonumber, b.next_autonumber);
  EXPECT_EQ(a.autonumber_flag, b.autonumber_flag);
  EXPECT_EQ(a.table_type, b.table_type);
  EXPECT_EQ(a.max_columns, b.max_columns);
  EXPECT_EQ(a.variable_column_count, b.variable_column_count);
  EXPECT_EQ(a.usage_map, b.usage_map);
  EXPECT_EQ(a.free_map, b.free_map);
  // The sizes are asserted, not merely expected, because the loop indexes both vectors by a's
  // size; a shorter b would be read past its end. The same holds for the other lists below.
  ASSERT_EQ(a.columns.size(), b.columns.size());
  for (size_t i = 0; i < a.columns.size(); ++i) {
    const ColumnDef& x = a.columns[i];
    const ColumnDef& y = b.columns[i];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.number, y.number);
    EXPECT_EQ(x.column_index, y.column_index);
    EXPECT_EQ(x.var_slot, y.var_slot);
    EXPECT_EQ(x.fixed_offset, y.fixed_offset);
    EXPECT_EQ(x.length, y.length);
    EXPECT_EQ(x.flags, y.flags);
    EXPECT_EQ(x.extra_flags, y.extra_flags);
    EXPECT_EQ(x.precision, y.precision);
    EXPECT_EQ(x.scale, y.scale);
    EXPECT_EQ(x.sort_order, y.sort_order);
    EXPECT_EQ(x.sort_order_version, y.sort_order_version);
  }
  ASSERT_EQ(a.real_indexes.size(), b.real_indexes.size());
  for (size_t i = 0; i < a.real_indexes.size(); ++i) {
    const RealIndexDef& x = a.real_indexes[i];
    const RealIndexDef& y = b.real_indexes[i];
    ASSERT_EQ(x.columns.size(), y.columns.size());
    for (size_t k = 0; k < x.columns.size(); ++k) {
      EXPECT_EQ(x.columns[k].column_number, y.columns[k].column_number);
      EXPECT_EQ(x.columns[k].column, y.columns[k].column);
      EXPECT_EQ(x.columns[k].ascending, y.columns[k].ascending);
    }
    EXPECT_EQ(x.usage_map, y.usage_map);
    EXPECT_EQ(x.root_page, y.root_page);
    EXPECT_EQ(x.flags, y.flags);
    EXPECT_EQ(x.row_count, y.row_count);
  }
  ASSERT_EQ(a.indexes.size(), b.indexes.size());
  for (size_t i = 0; i < a.indexes.size(); ++i) {
    const LogicalIndexDef& x = a.indexes[i];
    const LogicalIndexDef& y = b.indexes[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.index_number, y.index_number);
    EXPECT_EQ(x.real_index, y.real_index);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.related_table_type, y.related_table_type);
    EXPECT_EQ(x.related_index, y.related_index);
    EXPECT_EQ(x.related_table_page, y.related_table_page);
    EXPECT_EQ(x.cascade_updates, y.cascade_updates);
    EXPECT_EQ(x.cascade_deletes, y.cascade_deletes);
  }
  ASSERT_EQ(a.long_value_maps.size(), b.long_value_maps.size());
  for (size_t i = 0; i < a.long_value_maps.size(); ++i) {
    EXPECT_EQ(a.long_value_maps[i].column_number, b.long_value_maps[i].column_number);
    EXPECT_EQ(a.long_value_maps[i].usage_map, b.long_value_maps[i].usage_map);
    EXPECT_EQ(a.long_value_maps[i].free_map, b.long_value_maps[i].free_map);
  }
}

TEST(TableDefBuilderTest, EveryCorpusTableRoundTrips) {
  JET_TEST_REQUIRE_CORPUS();
  size_t tables = 0;
  size_t same_bytes = 0;
  for (const std::string& name : jet_test::Jet4CorpusFiles()) {
    const std::string path = jet_test::CorpusFile(name);
    std::unique_ptr<Database> db;
    OpenOptions options;
    options.password = jet_test::PasswordFor(name);
    ASSERT_TRUE(Database::Open(path, options, &db).ok()) << name;
    for (const std::string& table : db->TableNames(true)) {
      SCOPED_TRACE(name + " " + table);
      std::shared_ptr<const TableDef> def;
      ASSERT_TRUE(db->GetTable(table, &def).ok());
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(EncodeTableDef(*def, &bytes).ok());
      // The split below reuses the original page numbers, so the encoded bytes must need as many
      // pages as the table already occupies.
      ASSERT_EQ(TableDefPagesNeeded(bytes.size(), 4096), def->pages.size());
      std::vector<std::vector<uint8_t>> pages;
      ASSERT_TRUE(SplitTableDefPages(bytes, def->pages, 4096, &pages).ok());

      // Read the built pages back through a pager over a copy in memory.
      jet_test::MemoryFileSystem fs;
      // Read afresh for each table, so the copy differs from the corpus file only in the pages of
      // the table under test.
      std::vector<uint8_t> file = jet_test::ReadWholeFile(path);
      bool identical = true;
      for (size_t i = 0; i < pages.size(); ++i) {
        PageRef original;
        ASSERT_TRUE(jet::PagerOf(*db)->ReadPage(def->pages[i], &original).ok());
        // A differing page only lowers the byte-identical count printed at the end; what must
        // match is the parsed definition.
        if (original->bytes != pages[i]) identical = false;
      }
      same_bytes += identical ? 1 : 0;
      ++tables;
      std::unique_ptr<Pager> pager;
      // Both counts are already taken here, so tables of a file with a page key still count
      // towards the total though their read-back is skipped.
      if (db->header().page_key != 0) continue;  // pages written plain only
      for (size_t i = 0; i < pages.size(); ++i) {
        std::copy(pages[i].begin(), pages[i].end(),
                  file.begin() + static_cast<std::ptrdiff_t>(def->pages[i]) * 4096);
      }
      fs.Put("copy.mdb", file);
      ASSERT_TRUE(Pager::Open(&fs, "copy.mdb", PagerOptions{}, &pager).ok());
      // This pager is opened without a Database, so its page size is set here before the first
      // read.
      pager->Configure(4096, 0);
      TableDef back;
      // Reading starts from the first page alone; the page list compared afterwards shows that the
      // links in the built pages lead to the same pages in the same order.
      ASSERT_TRUE(ReadTableDef(pager.get(), def->page, table, &back).ok());
      EXPECT_EQ(back.name, def->name);
      ExpectSameDefinition(*def, back);
    }
  }
  std::printf("table definitions rebuilt: %zu, byte-identical: %zu\n", tables, same_bytes);
  // Guards against a pass with next to nothing tested, as an empty file list would run no
  // assertion in the loops.
  EXPECT_GT(tables, 100u);
}

TEST(TableDefBuilderTest, RefusesWhatTheFormatCannotHold) {
  TableDef def;
  def.name = "t";
  ColumnDef c;
  c.name = "a";
  c.type = ColumnType::kInt32;
  c.number = 0;
  def.columns.push_back(c);
  RealIndexDef r;
  r.columns.push_back(IndexColumn{7, 0, true});  // no column 7
  def.real_indexes.push_back(r);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(EncodeTableDef(def, &bytes).code(), platform::StatusCode::kInvalidArgument);
  // The unknown column is gone now: eleven entries name the existing column 0, one more than the
  // ten columns a Jet index can have.
  def.real_indexes[0].columns.assign(11, IndexColumn{0, 0, true});
  EXPECT_EQ(EncodeTableDef(def, &bytes).code(), platform::StatusCode::kInvalidArgument);
  // Without indexes the name is the only thing left to refuse, at 65 characters against Jet's
  // limit of 64.
  def.real_indexes.clear();
  def.columns[0].name = std::string(65, 'x');
  EXPECT_EQ(EncodeTableDef(def, &bytes).code(), platform::StatusCode::kInvalidArgument);
  std::vector<std::vector<uint8_t>> pages;
  def.columns[0].name = "a";
  ASSERT_TRUE(EncodeTableDef(def, &bytes).ok());
  // The encoded bytes of this one-column table fit one page, so a list of two page numbers does
  // not match and is refused.
  EXPECT_FALSE(SplitTableDefPages(bytes, {3, 4}, 4096, &pages).ok());
  EXPECT_EQ(TableDefPagesNeeded(4096, 4096), 1u);
  EXPECT_EQ(TableDefPagesNeeded(4097, 4096), 2u);
  // The first page takes 4096 bytes and each further one 4088, so two pages end at 8184 and byte
  // 8185 needs a third.
  EXPECT_EQ(TableDefPagesNeeded(4096 + 4088 + 1, 4096), 3u);
}

}  // namespace
}  // namespace jet
