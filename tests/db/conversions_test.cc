// Column conversions of ReadColumn, the runtime's real-number text, the
// connection strings and the error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/column_read.h"
#include "db/connection_string.h"
#include "db/error_text.h"

namespace {

// Pins the layer's conversion functions with tables of cases: each test declares a local Case
// struct, fills an array and loops over it, so a new case is one more row. The path runs from a
// real number to its text, from a cell to text, integer and real, from a connection string to its
// settings, and from an error code or status to the text a user sees. No database is opened and
// the tests share no state. Expected texts are compared exactly, so one changed digit, blank or
// line break fails.
TEST(GcvtTest, WritesWhatTheWindowsRuntimeWrites) {
  struct Case {
    double value;
    int digits;
    const char* text;
  };
  // Asking for 20 digits yields at most 17 significant ones, as 0.1 shows. Trailing zeros go but
  // the point stays ("2."), and an exponent has at least three digits. The digit count also
  // decides the form: with 10 digits 1234567890 is written plainly, while 12345678901 has 11
  // digits before the point and becomes 1.23456789e+010. On the small side 0.1 is plain and 0.01
  // already takes an exponent.
  const Case cases[] = {
      {2.0, 20, "2."},
      {-5.0, 20, "-5."},
      {0.1, 20, "0.10000000000000001"},
      {0.5, 20, "0.5"},
      {-2.5, 10, "-2.5"},
      {1e21, 20, "1.e+021"},
      {1.5e-7, 20, "1.4999999999999999e-007"},
      {0.01, 20, "1.e-002"},
      {444.555, 20, "444.55500000000001"},
      {12345678901.0, 10, "1.23456789e+010"},
      {1234567890.0, 10, "1234567890."},
      {0.0, 20, "0."},
      {static_cast<double>(0.1f), 10, "0.1000000015"},
      {99999999999999999999.0, 20, "1.e+020"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::Gcvt(c.value, c.digits), c.text) << c.value << " with " << c.digits;
  }
}

TEST(ReadColumnConversionTest, TableOfKindsAndTypes) {
  jet::Decimal dec;
  dec.negative = true;
  // The low 32 bits hold 1234; scale 2 puts the point two digits from the right, and with the sign
  // the value is -12.34.
  dec.scale = 2;
  dec.low = 0x100000000ull + 1234;  // only the low 32 bits count
  struct Case {
    const char* what;
    jet::Value value;
    bool text_ok;
    std::string text;
    bool int32_ok;
    int32_t int32;
    bool int16_ok;
    int int16;
    double real;
  };
  // A 16-bit read succeeds even when the Long does not fit and keeps the remainder: 70000 - 65536
  // = 4464, and -70000 + 65536 = -4464. NULL reads as empty text and as 0. The date counts days
  // from 1899-12-30, and its fraction .4375 * 24 = 10.5 hours gives 10:30:00.
  const std::vector<Case> cases = {
      {"NULL", jet::Value::Null(), true, "", true, 0, true, 0, 0},
      {"Text", jet::Value::Text("abc"), true, "abc", false, 0, false, 0, 0},
      {"Long -5", jet::Value::Int32(-5), true, "-5", true, -5, true, -5, -5},
      {"Long 70000", jet::Value::Int32(70000), true, "70000", true, 70000, true, 4464, 70000},
      {"Long -70000", jet::Value::Int32(-70000), true, "-70000", true, -70000, true, -4464, -70000},
      {"Integer", jet::Value::Int16(-300), true, "-300", true, -300, true, -300, -300},
      {"Byte", jet::Value::Byte(200), true, "200", true, 200, true, 200, 200},
      {"Single", jet::Value::Float(2.5f), true, "2.5", false, 0, false, 0, 2.5},
      {"Double", jet::Value::Double(2.0), true, "2.", false, 0, false, 0, 2.0},
      {"Decimal", jet::Value::FromDecimal(dec), true, "-12.34", false, 0, false, 0, -12.34},
      {"Date", jet::Value::DateTime(27293.4375), true, "1974-09-21 10:30:00", false, 0, false, 0, 0},
      {"Yes/No", jet::Value::Bool(true), false, "", false, 0, false, 0, 0},
      {"Currency", jet::Value::Currency(35000), false, "", false, 0, false, 0, 0},
      {"Binary", jet::Value::Binary("\x01\x02"), false, "", false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each output starts from a value no case expects, so the checks also prove that a refused
    // conversion leaves the caller's variable alone.
    std::string text = "unchanged";
    EXPECT_EQ(db::CellToText(c.value, &text), c.text_ok);
    EXPECT_EQ(text, c.text_ok ? c.text : "unchanged");
    int32_t i32 = 77;
    EXPECT_EQ(db::CellToInt32(c.value, &i32), c.int32_ok);
    EXPECT_EQ(i32, c.int32_ok ? c.int32 : 77);
    int i16 = 77;
    EXPECT_EQ(db::CellToInt16(c.value, &i16), c.int16_ok);
    EXPECT_EQ(i16, c.int16_ok ? c.int16 : 77);
    double real = 77;
    // Unlike the other three, the real conversion succeeds for every row here; text, dates,
    // Yes/No, Currency and Binary overwrite the 77 with 0.
    EXPECT_TRUE(db::CellToReal(c.value, &real));
    EXPECT_DOUBLE_EQ(real, c.real);
  }
}

TEST(ConnectionStringTest, BothFormsAndOthers) {
  struct Case {
    const char* text;
    bool ok;
    const char* provider;
    const char* source;
    const char* password;
  };
  // Keys match without regard to case and blanks around them are dropped, while values keep their
  // case. Quotes protect a semicolon inside a value. A missing provider is accepted, a missing or
  // empty data source is not.
  const Case cases[] = {
      {"Provider = Microsoft.Jet.OLEDB.4.0; Data Source = C:\\lib\\00000000.mdb ", true,
       "Microsoft.Jet.OLEDB.4.0", "C:\\lib\\00000000.mdb", ""},
      {"Provider = Microsoft.Jet.OLEDB.4.0; Data Source = /tmp/a b.mdb; Persist Security "
       "Info=False; Jet OLEDB:Database Password=secret; ",
       true, "Microsoft.Jet.OLEDB.4.0", "/tmp/a b.mdb", "secret"},
      {"data source=x.mdb;PROVIDER=microsoft.jet.oledb.4.0", true, "microsoft.jet.oledb.4.0",
       "x.mdb", ""},
      {"Data Source=\"a;b.mdb\"; jet oledb:database password='p w'", true, "", "a;b.mdb", "p w"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Mode=Share Deny None;Data Source=y.mdb;",
       true, "Microsoft.Jet.OLEDB.4.0", "y.mdb", ""},
      {"Provider = Microsoft.Jet.OLEDB.4.0; ", false, "", "", ""},
      {"Data Source = ", false, "", "", ""},
      {"Data Source = \"unterminated", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    db::ConnectionSettings s;
    std::string why;
    ASSERT_EQ(db::ParseConnectionString(c.text, &s, &why), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      // After a refusal only the reason is checked; what the settings then hold is left open.
      continue;
    }
    EXPECT_EQ(s.provider, c.provider);
    EXPECT_EQ(s.data_source, c.source);
    EXPECT_EQ(s.password, c.password);
  }
}

TEST(ErrorTextTest, FormsAndCodeMeanings) {
  // The connection string appears as given, with its trailing blank, and the code as lower-case
  // hex without 0x.
  EXPECT_EQ(db::DatabaseErrorText("Provider = x; Data Source = y ", 0x80004005, "Jet 4 engine",
                                  "not a database"),
            "Connection String = Provider = x; Data Source = y \nCADODataBase Error\n\tCode = "
            "80004005\n\tCode meaning = Unspecified error\n\tSource = Jet 4 engine\n\t"
            "Description = not a database\n");
  EXPECT_EQ(db::RecordsetErrorText("select * from untis", 0x80040E37, "Jet 4 engine", "d"),
            "Query = select * from untis\nCADORecordset Error\n\tCode = 80040e37\n\tCode meaning = "
            "IDispatch error #3127\n\tSource = Jet 4 engine\n\tDescription = d\n");
  struct Case {
    uint32_t code;
    const char* meaning;
  };
  // Codes from 0x80040201 to 0x8004FFFF print their distance from 0x80040200: 0x80040E14 gives
  // 0xC14 = 3092. The base itself would give 0 and counts as unknown.
  const Case cases[] = {
      {0x80040E14, "IDispatch error #3092"},
      {0x80040201, "IDispatch error #1"},
      {0x8004FFFF, "IDispatch error #65023"},
      {0x80040200, "Unknown error 0x80040200"},
      {0x80050000, "Unknown error 0x80050000"},
      {0x800A0CC1, "Unknown error 0x800A0CC1"},
      {0x1, "Unknown error 0x1"},
      {0x80004001, "Not implemented"},
  };
  for (const Case& c : cases) EXPECT_EQ(db::CodeMeaning(c.code), c.meaning) << c.code;

  using platform::Status;
  // The two NotFound statuses differ only in their message, and so do the two InvalidArgument ones
  // below, yet each gets its own code. Rewording an engine message can therefore change the code
  // that callers see.
  EXPECT_EQ(db::CodeForStatus(Status::NotFound("unknown table 'x' at position 1")), db::kCodeNoTable);
  EXPECT_EQ(db::CodeForStatus(Status::NotFound("unknown column 'x'")), db::kCodeMissingName);
  EXPECT_EQ(db::CodeForStatus(Status::InvalidArgument("syntax error near 'x'")), db::kCodeCommandError);
  EXPECT_EQ(db::CodeForStatus(Status::InvalidArgument("type mismatch for value")),
            db::kCodeCannotConvert);
  EXPECT_EQ(db::CodeForStatus(Status::NotSupported("writing is not available in this build")),
            db::kCodeNotImplemented);
  EXPECT_EQ(db::CodeForStatus(Status::Permission("wrong password")), db::kCodeAuthFailed);
  EXPECT_EQ(db::CodeForStatus(Status::Corrupt("page 3")), db::kCodeUnspecified);
}

}  // namespace
