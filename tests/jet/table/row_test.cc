// Row decoding over hand-built rows: fixed and variable columns, the null
// mask, rows written before columns were added, and corrupt offsets.
#include "jet/table/row.h"

#include <gtest/gtest.h>

#include <array>

#include <cstring>

namespace jet {
namespace {

// Checks how stored rows turn into typed values, using a table definition and rows assembled in
// memory, so no database file is needed. Col and Fixture describe the columns, BuildRow lays out
// matching bytes from a RowSpec, and Decode hands both to DecodeRow. Fixture and BuildRow share
// one layout, so an offset changed in one must change in the other. The last tests take decimals,
// dates and GUIDs on their own, without a row.
ColumnDef Col(const char* name, ColumnType type, uint16_t number, bool fixed, uint16_t offset) {
  ColumnDef c;
  c.name = name;
  c.type = type;
  c.number = number;
  c.null_bit = number;
  c.flags = static_cast<uint8_t>((fixed ? kColumnFlagFixed : 0) | kColumnFlagNullable);
  if (fixed) {
    c.fixed_offset = offset;
  } else {
    c.var_slot = offset;
  }
  return c;
}

// id Int32 @0, flag Yes/No, name Text var 0, amount Currency @4,
// note Memo var 1, dec Decimal(10,2) @12, added Int16 @29 (added later).
TableDef Fixture() {
  TableDef t;
  t.name = "fixture";
  t.columns = {Col("id", ColumnType::kInt32, 0, true, 0),
               Col("flag", ColumnType::kBoolean, 1, true, 0),
               Col("name", ColumnType::kText, 2, false, 0),
               Col("amount", ColumnType::kCurrency, 3, true, 4),
               Col("note", ColumnType::kMemo, 4, false, 1),
               Col("dec", ColumnType::kDecimal, 5, true, 12),
               Col("added", ColumnType::kInt16, 6, true, 29)};
  t.columns[5].precision = 10;
  t.columns[5].scale = 2;
  t.variable_column_count = 2;
  return t;
}

// Stores the low byte first and overwrites in place, so both bytes must already exist; BuildRow
// grows the row before each trailer write.
void Put16(std::vector<uint8_t>* v, size_t at, uint16_t x) {
  (*v)[at] = static_cast<uint8_t>(x);
  (*v)[at + 1] = static_cast<uint8_t>(x >> 8);
}

struct RowSpec {
  uint16_t column_count = 6;   // 6: written before "added" existed
  uint8_t null_mask = 0x3F;    // all six stored columns present, flag true
  // At most 2, because it indexes the three offsets recorded in BuildRow.
  uint16_t var_count = 2;
  int bad_var_offset = -1;     // when >= 0, overrides var offset 0
};

// Lays out column count, fixed area, variable data, end-of-data offset, variable offsets in
// reverse, variable count and null mask. With the defaults that is 2 + 31 + 19 + 2 + 4 + 2 + 1 =
// 61 bytes.
std::vector<uint8_t> BuildRow(const RowSpec& spec) {
  std::vector<uint8_t> row(2 + 31, 0);
  Put16(&row, 0, spec.column_count);
  const int32_t id = -5;
  std::memcpy(&row[2], &id, 4);
  const int64_t amount = 35000;  // 3.5000
  std::memcpy(&row[2 + 4], &amount, 8);
  row[2 + 12] = 0x80;       // negative decimal
  row[2 + 12 + 13] = 0x39;  // least significant word = 12345: -123.45
  row[2 + 12 + 14] = 0x30;
  const int16_t added = 77;
  std::memcpy(&row[2 + 29], &added, 2);
  std::vector<uint16_t> offsets;
  // Offsets count from the row's start, including the two count bytes: 33 for name, 37 for note
  // and 52 for the end.
  offsets.push_back(static_cast<uint16_t>(row.size()));
  for (uint8_t b : std::initializer_list<uint8_t>{'a', 0, 'b', 0}) row.push_back(b);
  offsets.push_back(static_cast<uint16_t>(row.size()));
  // inline memo "xyz": length 3, kind 0x80
  uint8_t memo[] = {3, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'};
  row.insert(row.end(), memo, memo + sizeof memo);
  offsets.push_back(static_cast<uint16_t>(row.size()));
  // With var_count 1 this cuts at 37 and drops the memo; with 2 it removes nothing.
  row.resize(offsets[spec.var_count]);  // a row stores only its own columns
  uint16_t eod = static_cast<uint16_t>(row.size());
  if (spec.bad_var_offset >= 0) offsets[0] = static_cast<uint16_t>(spec.bad_var_offset);
  row.resize(row.size() + 2);
  Put16(&row, row.size() - 2, eod);
  // Written last to first, which leaves offset 0 next to the variable count.
  for (size_t k = spec.var_count; k > 0; --k) {
    row.resize(row.size() + 2);
    Put16(&row, row.size() - 2, offsets[k - 1]);
  }
  row.resize(row.size() + 2);
  Put16(&row, row.size() - 2, spec.var_count);
  size_t mask_bytes = (spec.column_count + 7u) / 8u;
  for (size_t i = 0; i < mask_bytes; ++i) row.push_back(i == 0 ? spec.null_mask : 0xFF);
  return row;
}

// The fixed RowId is what the corrupt-row test looks for as "page 9 row 3".
platform::Status Decode(const TableDef& t, const std::vector<uint8_t>& row,
                        std::vector<Value>* values) {
  return DecodeRow(t, Bytes(row.data(), row.size()), "f.mdb", RowId{9, 3}, values);
}

TEST(RowTest, DecodesEveryKindOfColumn) {
  TableDef t = Fixture();
  std::vector<Value> v;
  ASSERT_TRUE(Decode(t, BuildRow(RowSpec{}), &v).ok());
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[0].kind(), ValueKind::kInt32);
  EXPECT_EQ(v[0].as_int(), -5);
  EXPECT_EQ(v[1].kind(), ValueKind::kBool);
  // A Boolean's value is its null-mask bit, here bit 1; the bytes at its fixed offset 0 belong to
  // id.
  EXPECT_TRUE(v[1].as_bool());
  EXPECT_EQ(v[2].as_text(), "ab");
  EXPECT_EQ(v[3].kind(), ValueKind::kCurrency);
  EXPECT_EQ(v[3].as_int(), 35000);
  ASSERT_EQ(v[4].kind(), ValueKind::kLongValue);
  EXPECT_EQ(v[4].as_long_value().length(), 3u);
  EXPECT_EQ(v[4].as_long_value().kind(), 0x80);
  EXPECT_EQ(v[4].as_long_value().inline_bytes, "xyz");
  ASSERT_EQ(v[5].kind(), ValueKind::kDecimal);
  EXPECT_EQ(v[5].as_decimal().ToString(), "-123.45");
  // Written before the column was added: null, whatever the fixed bytes say.
  EXPECT_TRUE(v[6].is_null());
}

TEST(RowTest, NullMaskAndShortRows) {
  TableDef t = Fixture();
  std::vector<Value> v;
  RowSpec spec;
  // Leaves 0x38: a cleared bit means null, except for the Boolean, where it means false.
  spec.null_mask = 0x3F & ~0x01 & ~0x02 & ~0x04;  // id, flag, name null/false
  ASSERT_TRUE(Decode(t, BuildRow(spec), &v).ok());
  EXPECT_TRUE(v[0].is_null());
  EXPECT_FALSE(v[1].as_bool());
  EXPECT_TRUE(v[2].is_null());
  EXPECT_FALSE(v[3].is_null());

  spec = RowSpec{};
  // The mask bit of note is still set here, so its null has to come from the variable count.
  spec.var_count = 1;  // a row stored before the Memo column existed
  // v still holds the previous result, so the checks below also need DecodeRow to replace it
  // instead of appending.
  ASSERT_TRUE(Decode(t, BuildRow(spec), &v).ok());
  EXPECT_EQ(v[2].as_text(), "ab");
  EXPECT_TRUE(v[4].is_null());

  spec = RowSpec{};
  spec.column_count = 7;
  spec.null_mask = 0x7F;
  ASSERT_TRUE(Decode(t, BuildRow(spec), &v).ok());
  EXPECT_EQ(v[6].as_int(), 77);
}

TEST(RowTest, CorruptRowsAreErrorsNamingTheRow) {
  TableDef t = Fixture();
  std::vector<Value> v;
  struct Case {
    const char* name;
    std::vector<uint8_t> row;
  };
  RowSpec beyond;
  beyond.bad_var_offset = 4000;
  std::vector<uint8_t> huge_columns = BuildRow(RowSpec{});
  // 4000 columns would need a 500-byte null mask, while the row has 61 bytes.
  Put16(&huge_columns, 0, 4000);
  RowSpec many_vars;
  many_vars.var_count = 2;
  std::vector<uint8_t> too_many_vars = BuildRow(many_vars);
  // The count sits just before the single mask byte, hence size minus 3; 900 offsets would take
  // 1800 bytes.
  Put16(&too_many_vars, too_many_vars.size() - 3, 900);
  std::vector<uint8_t> cut = BuildRow(RowSpec{});
  // Removes 22 bytes but leaves the stored offsets at 33, 37 and 52, in a row now only 39 bytes
  // long.
  cut.erase(cut.begin() + 8, cut.begin() + 30);  // fixed area cut short
  const Case cases[] = {
      {"empty", {}},
      {"one_byte", {1}},
      {"var_offset_beyond_row", BuildRow(beyond)},
      {"null_mask_larger_than_row", huge_columns},
      {"var_count_larger_than_row", too_many_vars},
      {"fixed_area_cut", cut},
  };
  for (const Case& c : cases) {
    platform::Status s = Decode(t, c.row, &v);
    EXPECT_EQ(s.code(), platform::StatusCode::kCorrupt) << c.name << ": " << s.ToString();
    EXPECT_NE(s.message().find("page 9 row 3"), std::string::npos) << c.name;
    EXPECT_NE(s.message().find("fixture"), std::string::npos) << c.name;
  }
}

TEST(DecimalTest, Text) {
  struct Case {
    // Initialisers read as sign, precision, scale, then the high and low 64 bits: a high half of 1
    // is 2^64, and 5 at scale 2 prints 0.05.
    Decimal d;
    const char* text;
  };
  const Case cases[] = {
      {{false, 18, 0, 0, 0}, "0"},
      {{false, 18, 0, 0, 1}, "1"},
      {{true, 18, 0, 0, 1}, "-1"},
      {{false, 10, 2, 0, 5}, "0.05"},
      {{false, 10, 4, 0, 123456789}, "12345.6789"},
      {{false, 28, 0, 1, 0}, "18446744073709551616"},
      {{false, 38, 38, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
       "3.40282366920938463463374607431768211455"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.d.ToString(), c.text);
}

TEST(DateTimeTest, CivilForm) {
  struct Case {
    // Days since 1899-12-30, with the time of day in the fraction. 36525.999999999 is under a
    // tenth of a millisecond short of midnight, so rounding to seconds must carry into day, month
    // and year.
    double days;
    int64_t year;
    int month, day, hour, minute, second;
  };
  const Case cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0},
      {1.5, 1899, 12, 31, 12, 0, 0},
      {-1.25, 1899, 12, 29, 6, 0, 0},  // days back, time forward
      {27293.0, 1974, 9, 21, 0, 0, 0},
      {2958465.0 + 86399.0 / 86400.0, 9999, 12, 31, 23, 59, 59},
      {-657434.0, 100, 1, 1, 0, 0, 0},
      {36525.999999999, 2000, 1, 1, 0, 0, 0},  // rounds up past midnight
  };
  for (const Case& c : cases) {
    CivilTime t;
    ASSERT_TRUE(DateTimeToCivil(c.days, &t)) << c.days;
    EXPECT_EQ(t.year, c.year) << c.days;
    EXPECT_EQ(t.month, c.month) << c.days;
    EXPECT_EQ(t.day, c.day) << c.days;
    EXPECT_EQ(t.hour, c.hour) << c.days;
    EXPECT_EQ(t.minute, c.minute) << c.days;
    EXPECT_EQ(t.second, c.second) << c.days;
  }
  CivilTime t;
  EXPECT_FALSE(DateTimeToCivil(std::numeric_limits<double>::quiet_NaN(), &t));
  EXPECT_FALSE(DateTimeToCivil(1e300, &t));
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

TEST(GuidTest, ShowsTheFirstThreeGroupsLittleEndian) {
  std::array<uint8_t, 16> g = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                               0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // 78 56 34 12 is read backwards as 12345678, while the last eight bytes print in stored order.
  EXPECT_EQ(Value::Guid(g).GuidString(), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
}

}  // namespace
}  // namespace jet
