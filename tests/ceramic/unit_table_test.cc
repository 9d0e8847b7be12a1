// Units (table unit): reading rows with their binary columns, rewriting,
// inserting, listing.
#include "ceramic/unit_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ceramic/statement_text.h"
#include "sql/datum.h"
#include "support/ceramic_fixture.h"

namespace ceramic_test {
namespace {

using ceramic::UnitRecord;

// Gives a value or an explicit NULL for every unit column, chosen to show losses on the way:
// quotes inside texts, non-ASCII text, negative numbers, a zero byte inside modfile, and reals
// with more than six decimals. viewfile contains the name, so rows with different names have
// different bytes.
Row Unit(int32_t id, const std::string& name) {
  return {{"id", I32(id)},          {"groupid", I32(1)},          {"name", Text(name)},
          {"type", Text("T1")},     {"class", Text("A'1")},       {"brand", Text("品牌")},
          {"manuf", Null()},        {"color", Text("白")},        {"price", Real(12.3456789)},
          {"sizeX", Real(600)},     {"sizeY", Real(-0.5)},        {"sizeZ", Real(0.0000004)},
          {"volno", Text("V1")},    {"xdata", Text("数据")},      {"model3d", Null()},
          {"styleid", I32(-7)},     {"flags", I32(0x40000001)},   {"comuse", I16(-2)},
          {"comment", Text("注'释")}, {"viewfile", Bytes("view-" + name)},
          {"texfile", Null()},      {"modfile", Bytes(std::string("mod\0el", 6))}};
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes unchanged, so they can be compared with what was stored.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UnitTableTest : public CeramicTest {};

TEST_F(UnitTableTest, ReadingARowSavesItsBinaryColumnsToFiles) {
  Open({Library("lib.mdb", {{"unit", {Unit(1207, "浴缸")}}})});
  UnitRecord unit;
  EXPECT_EQ(ceramic::LoadFirstUnit(0, "select * from unit where id=1207", unit), 1);
  EXPECT_EQ(unit.id, 1207);
  EXPECT_EQ(unit.name, "浴缸");
  EXPECT_EQ(unit.class_, "A'1");
  EXPECT_EQ(unit.manuf, "");  // NULL reads empty, the default is replaced
  EXPECT_EQ(unit.model3d, "");
  EXPECT_DOUBLE_EQ(unit.price, 12.3456789);
  EXPECT_EQ(unit.flags, 0x40000001);
  EXPECT_EQ(unit.comuse, -2);
  EXPECT_EQ(unit.comment, "注'释");
  // The record receives a path, not the bytes. The file name is the unit's id followed by a letter
  // and extension that depend on the column: a.mod for modfile, d.jpg for viewfile.
  EXPECT_EQ(unit.modfile, FilesFolder() + "/1207a.mod");
  EXPECT_EQ(unit.viewfile, FilesFolder() + "/1207d.jpg");
  EXPECT_EQ(unit.texfile, "");  // no bytes, no file
  // The explicit length keeps the zero byte; built from the bare literal, the string would end at
  // "mod".
  EXPECT_EQ(ReadFile(unit.modfile), std::string("mod\0el", 6));
  EXPECT_EQ(FilesLeft(), (std::vector<std::string>{"1207a.mod", "1207d.jpg"}));

  // Only some columns: the others keep their values, volno its default.
  UnitRecord partial;
  EXPECT_EQ(ceramic::LoadFirstUnit(0, "select id, name from unit", partial), 1);
  EXPECT_EQ(partial.volno, ceramic::kDefaultVolno);
  EXPECT_EQ(partial.manuf, ceramic::kDefaultManuf);
  UnitRecord none;
  none.name = "kept";
  EXPECT_EQ(ceramic::LoadFirstUnit(0, "select * from unit where id=1", none), 0);
  EXPECT_EQ(none.name, "kept");
  // Position 1 has no library. That, a statement that fails and a query without rows all return 0.
  EXPECT_EQ(ceramic::LoadFirstUnit(1, "select * from unit", none), 0);
  EXPECT_EQ(ceramic::LoadFirstUnit(0, "select * from nosuchtable", none), 0);
}

TEST_F(UnitTableTest, ComuseTakesTheLowSixteenBitsOfALongColumn) {
  LibraryShape long_comuse;
  // In the usual 16-bit column 40000 could not be stored at all, so the column is widened for this
  // test.
  long_comuse.column_types["unit.comuse"] = jet::ColumnType::kInt32;
  Row row = Unit(5, "x");
  row["comuse"] = I32(40000);
  const std::string path = Library("lib.mdb", {{"unit", {row}}}, long_comuse);
  Open({path});
  UnitRecord unit;
  ASSERT_EQ(ceramic::LoadFirstUnit(0, "select * from unit where id=5", unit), 1);
  // 40000 is above 32767, so its low sixteen bits read as a signed number give 40000 - 65536 =
  // -25536.
  EXPECT_EQ(unit.comuse, -25536);
  ceramic::UpdateUnit(0, unit);
  session_.Close();
  const std::vector<Row> rows = ReadTable(path, "unit");
  // The rewrite stores the record's narrowed value with its sign, even though the column could
  // hold 40000.
  EXPECT_EQ(FindRow(rows, "id", 5)->at("comuse").as_int(), -25536);
}

TEST_F(UnitTableTest, InsertChoosesTheId) {
  struct Case {
    const char* label;
    std::vector<int32_t> existing;
    int32_t id;
    int32_t expected;
  };
  // Id 0 asks for a new one: the largest plus one, but at least 600, so 812 gives 813 while 100
  // gives 600. A nonzero id is kept if free, even when negative. If taken, it becomes the largest
  // plus one with no floor, so 55 beside 60 becomes 61.
  const Case cases[] = {
      {"zero into an empty table", {}, 0, 600},
      {"zero after 812", {5, 812}, 0, 813},
      {"zero below the floor", {5, 100}, 0, 600},
      {"taken id after the largest", {55, 900}, 55, 901},
      {"taken id has no floor", {55, 60}, 55, 61},
      {"free id stays", {54, 900}, 55, 55},
      {"negative free id stays", {1}, -4, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Empties the table left by the previous case, so that this case's library lands at position
    // 0.
    session_.Close();
    std::vector<Row> rows;
    for (int32_t id : c.existing) rows.push_back({{"id", I32(id)}});
    const std::string path = Library(std::string(c.label) + ".mdb", {{"unit", rows}});
    Open({path});
    UnitRecord unit;
    unit.id = c.id;
    EXPECT_EQ(ceramic::InsertUnit(0, unit), c.expected);
    // The chosen id is also written back into the record, not only returned.
    EXPECT_EQ(unit.id, c.expected);
    session_.Close();
    std::vector<Row> after = ReadTable(path, "unit");
    // The count shows that a taken id led to a new row rather than to the existing one being
    // overwritten.
    EXPECT_EQ(after.size(), c.existing.size() + 1);
    const Row* row = FindRow(after, "id", c.expected);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("manuf").as_text(), "Unknown");
    EXPECT_EQ(row->at("volno").as_text(), "\x01");  // the default, written as a literal
    EXPECT_EQ(row->at("name").as_text(), "");       // an empty literal, not NULL
  }
}

TEST_F(UnitTableTest, InsertAndRewriteCarryEveryField) {
  const std::string source = Library("source.mdb", {{"unit", {Unit(1207, "O'Brien 浴缸")}}});
  // The target row has the same id but other values, so the checks can tell a field that was kept
  // from one that was written.
  Row old = Unit(1207, "旧");
  old["volno"] = Text("old volno");
  old["xdata"] = Text("old xdata");
  old["comment"] = Text("old comment");
  old["texfile"] = Bytes("old texture");
  old["price"] = Real(1);
  const std::string target = Library("target.mdb", {{"unit", {old}}});
  const std::string inserted = Library("inserted.mdb", {});
  // Registration order gives the positions used below: source 0, target 1, inserted 2.
  Open({source, target, inserted});

  UnitRecord unit;
  ASSERT_EQ(ceramic::LoadFirstUnit(0, "select * from unit where id=1207", unit), 1);
  unit.volno.clear();  // empty texts: kept on rewrite, '' on insert
  unit.xdata.clear();
  unit.comment.clear();
  unit.name.clear();
  bool written = false;
  EXPECT_EQ(ceramic::UpdateUnit(1, unit, &written), 1207);
  EXPECT_TRUE(written);
  // The rewrite loaded and removed the files; reread them for the insert.
  EXPECT_TRUE(FilesLeft().empty());
  // Rereading also restores the four texts cleared above, which is why the inserted row is
  // expected to have its full name and comment.
  ASSERT_EQ(ceramic::LoadFirstUnit(0, "select * from unit where id=1207", unit), 1);
  EXPECT_EQ(ceramic::InsertUnit(2, unit), 1207);
  EXPECT_TRUE(FilesLeft().empty());
  session_.Close();

  const std::vector<Row> target_rows = ReadTable(target, "unit");
  const Row& rewritten = *FindRow(target_rows, "id", 1207);
  // An emptied name is written as NULL, whereas emptied volno, xdata and comment leave the old
  // values in place.
  EXPECT_TRUE(rewritten.at("name").is_null());
  EXPECT_EQ(rewritten.at("volno").as_text(), "old volno");
  EXPECT_EQ(rewritten.at("xdata").as_text(), "old xdata");
  EXPECT_EQ(rewritten.at("comment").as_text(), "old comment");
  EXPECT_EQ(rewritten.at("price").as_double(), 12.3456789);  // the full value
  EXPECT_EQ(rewritten.at("texfile").as_bytes(), "old texture");  // no source bytes: kept
  EXPECT_EQ(rewritten.at("viewfile").as_bytes(), "view-O'Brien 浴缸");
  EXPECT_EQ(rewritten.at("modfile").as_bytes(), std::string("mod\0el", 6));
  EXPECT_EQ(rewritten.at("flags").as_int(), 0x40000001);
  EXPECT_EQ(rewritten.at("styleid").as_int(), -7);

  const std::vector<Row> inserted_rows = ReadTable(inserted, "unit");
  const Row& added = *FindRow(inserted_rows, "id", 1207);
  EXPECT_EQ(added.at("name").as_text(), "O'Brien 浴缸");
  EXPECT_EQ(added.at("class").as_text(), "A'1");
  EXPECT_EQ(added.at("comment").as_text(), "注'释");
  // The insert carries reals as text with six decimals, so 12.3456789 arrives as 12.345679 and
  // 0.0000004 as 0, while the rewrite above kept every digit.
  EXPECT_EQ(added.at("price").as_double(), 12.345679);  // six decimals
  EXPECT_EQ(added.at("sizeY").as_double(), -0.5);
  EXPECT_EQ(added.at("sizeZ").as_double(), 0.0);
  EXPECT_EQ(added.at("comuse").as_int(), -2);
  // The source has no texture. Here that leaves NULL, while the rewrite kept the target's old
  // bytes.
  EXPECT_TRUE(added.at("texfile").is_null());
  EXPECT_EQ(added.at("viewfile").as_bytes(), "view-O'Brien 浴缸");
  EXPECT_EQ(added.at("modfile").as_bytes(), std::string("mod\0el", 6));
}

TEST_F(UnitTableTest, ATargetLackingAColumnRefusesInsertsButTakesRewrites) {
  const std::string source = Library("source.mdb", {{"unit", {Unit(8, "a"), Unit(9, "b")}}});
  LibraryShape no_color;
  no_color.unit_columns_left_out = {"color"};
  // The row starts with nothing but its id, so the name found at the end must come from the
  // rewrite.
  const std::string target = Library("target.mdb", {{"unit", {{{"id", I32(8)}}}}}, no_color);
  Open({source, target});
  UnitRecord eight, nine;
  ASSERT_EQ(ceramic::LoadFirstUnit(0, "select * from unit where id=8", eight), 1);
  ASSERT_EQ(ceramic::LoadFirstUnit(0, "select * from unit where id=9", nine), 1);
  bool written = false;
  // The rewrite succeeds and reports written although the target has no color column to take that
  // field.
  EXPECT_EQ(ceramic::UpdateUnit(1, eight, &written), 8);
  EXPECT_TRUE(written);
  // A refused insert gives -1, unlike the 0 for a position without a library, and the record keeps
  // its id.
  EXPECT_EQ(ceramic::InsertUnit(1, nine), -1);
  EXPECT_EQ(nine.id, 9);
  // The failed insert leaves its files behind.
  EXPECT_EQ(FilesLeft(), (std::vector<std::string>{"9a.mod", "9d.jpg"}));
  session_.Close();
  std::vector<Row> rows = ReadTable(target, "unit");
  // Still one row, so the refused insert left nothing in the table.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("name").as_text(), "a");
}

TEST_F(UnitTableTest, ListsAndMissingLibraries) {
  Open({Library("lib.mdb", {{"unit", {Unit(3, "a"), Unit(1, "b")}}})});
  // The array starts with one element to show that loading appends. The result is the new size, 1
  // + 2 = 3, not the number of rows read.
  ceramic::UnitRecordArray units(1);
  EXPECT_EQ(ceramic::LoadUnitList(0, "select id from unit", units), 3);
  // Without an order by the two rows may come in either order, so their sum, 3 + 1, is checked
  // instead.
  EXPECT_EQ(units[1].id + units[2].id, 4);
  EXPECT_EQ(units[1].manuf, ceramic::kDefaultManuf);  // each starts from the defaults
  EXPECT_EQ(ceramic::LoadUnitList(1, "select id from unit", units), 0);
  // A missing library returns 0 but leaves the array as it was.
  EXPECT_EQ(units.size(), 3u);
  std::vector<int32_t> ids = {9};
  EXPECT_EQ(ceramic::LoadUnitIds(0, "select id from unit order by id", ids), 3);
  // The ids are appended too: 9 stays in front and the sorted 1 and 3 follow, making the returned
  // 3 a size again.
  EXPECT_EQ(ids, (std::vector<int32_t>{9, 1, 3}));
  EXPECT_EQ(ceramic::LoadUnitIds(1, "select id from unit", ids), 0);
  UnitRecord unit;
  // A negative position is handled like one past the end: nothing is done and 0 comes back.
  EXPECT_EQ(ceramic::UpdateUnit(-1, unit), 0);
  EXPECT_EQ(ceramic::InsertUnit(1, unit), 0);
}

TEST(StatementTextTest, FixedSixDecimalsAndLiterals) {
  // A negative value that rounds to zero has to lose its sign, where printf would give
  // "-0.000000". Large values are written out in full, without an exponent.
  const std::pair<double, const char*> reals[] = {
      {2.5, "2.500000"},     {0.0000004, "0.000000"}, {12.3456789, "12.345679"},
      {-1.25, "-1.250000"},  {-0.0000001, "0.000000"}, {0, "0.000000"},
      {1e15, "1000000000000000.000000"},
  };
  for (const auto& [value, text] : reals) EXPECT_EQ(ceramic::FixedSixDecimals(value), text);
  // Inner single quotes are doubled and a pair is put around the whole, so two quotes become 2 * 2
  // + 2 = 6. Double quotes pass through unchanged.
  const std::pair<const char*, const char*> texts[] = {
      {"", "''"}, {"O'Brien", "'O''Brien'"}, {"''", "''''''"}, {"a\"b", "'a\"b'"},
  };
  for (const auto& [text, literal] : texts) EXPECT_EQ(sql::QuoteText(text), literal);
  // The key is put in as plain decimal digits, with the minus sign directly after the equals sign.
  EXPECT_EQ(ceramic::FormatKeyStatement(ceramic::kSelectUnitById, -12),
            "select * from unit where id=-12");
}

}  // namespace
}  // namespace ceramic_test
