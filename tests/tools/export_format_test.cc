// Export's CSV text of numbers and quoted values, against what printf and
// the doubling rule give (mdb-export's own forms).
#include "tools/export_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace tools {
namespace {

using jet::Value;

std::string Csv(const Value& v) {
  jet::TableDef table;
  table.columns.resize(1);
  table.columns[0].name = "c";
  std::string out;
  AppendRow(table, {v}, ExportStyle{}, &out);
  return out;
}

std::string Printf(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Doubles of every magnitude and the awkward ones: integers, halves,
// values at the edge of 16 digits, subnormals, extremes, signed zero.
std::vector<double> Doubles() {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.1,
                                0.25,
                                1e15,
                                1e16,
                                1e17,
                                123456789012345678.0,
                                9.999999999999999e22,
                                0.0001,
                                0.00001,
                                5e-324,
                                2.2250738585072014e-308,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(17);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(rng());
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 64.0);
  }
  return values;
}

TEST(ExportFormatTest, NumbersAreWhatPrintfWrites) {
  for (double v : Doubles()) {
    ASSERT_EQ(Csv(Value::Double(v)), Printf("%.16g", v) + "\n") << std::hexfloat << v;
    const auto f = static_cast<float>(v);
    ASSERT_EQ(Csv(Value::Float(f)), Printf("%.8g", static_cast<double>(f)) + "\n")
        << std::hexfloat << f;
  }
  for (int32_t i : {0, 1, -1, 2147483647, -2147483647 - 1}) {
    EXPECT_EQ(Csv(Value::Int32(i)), std::to_string(i) + "\n");
  }
}

// One value's text in a style: the CSV/TSV field, or the JSON member's value.
std::string ValueText(const Value& v, const ExportStyle& style) {
  jet::TableDef table;
  table.columns.resize(1);
  table.columns[0].name = "c";
  std::string out;
  AppendRow(table, {v}, style, &out);
  out.pop_back();  // "\n"
  if (style.format == ExportFormat::kJsonLines) out = out.substr(5, out.size() - 6);  // {"c":...}
  return out;
}

template <typename Real>
bool ReadsBackTo(const std::string& text, Real want) {
  Real got = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), got);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  if (std::isnan(want)) return std::isnan(got);
  return std::bit_cast<std::conditional_t<sizeof(Real) == 8, uint64_t, uint32_t>>(got) ==
         std::bit_cast<std::conditional_t<sizeof(Real) == 8, uint64_t, uint32_t>>(want);
}

// JSON lines, and CSV and TSV with exact, write a Double and a Single in
// the shortest text that reads back to the same bits (as a float for a
// Single); what JSON numbers cannot be is a string import takes.
TEST(ExportFormatTest, ExactNumbersReadBackToTheSameBits) {
  ExportStyle csv;
  csv.exact = true;
  ExportStyle tsv = csv;
  tsv.format = ExportFormat::kTsv;
  ExportStyle jsonl;
  jsonl.format = ExportFormat::kJsonLines;
  for (double v : Doubles()) {
    const auto f = static_cast<float>(v);
    for (const ExportStyle& style : {csv, tsv, jsonl}) {
      // What is not finite is a JSON string, its text inside.
      auto text = [&style](const Value& value) {
        std::string t = ValueText(value, style);
        const double x = value.as_double();
        if (style.format != ExportFormat::kJsonLines || std::isfinite(x)) return t;
        EXPECT_EQ(t, std::isnan(x) ? "\"NaN\"" : x < 0 ? "\"-Infinity\"" : "\"Infinity\"");
        return t.substr(1, t.size() - 2);
      };
      const std::string d_text = text(Value::Double(v));
      const std::string f_text = text(Value::Float(f));
      ASSERT_TRUE(ReadsBackTo(d_text, v)) << d_text << " " << std::hexfloat << v;
      ASSERT_TRUE(ReadsBackTo(f_text, f)) << f_text << " " << std::hexfloat << f;
      // Shortest: never longer than printf's 17 (9) digits, which always read back.
      if (std::isfinite(v)) {
        EXPECT_LE(d_text.size(), Printf("%.17g", v).size()) << d_text;
      }
      if (std::isfinite(f)) {
        EXPECT_LE(f_text.size(), Printf("%.9g", static_cast<double>(f)).size()) << f_text;
      }
    }
  }
  EXPECT_EQ(ValueText(Value::Double(0.1 + 0.2), csv), "0.30000000000000004");
  EXPECT_EQ(ValueText(Value::Double(0.1 + 0.2), ExportStyle{}), "0.3");
  EXPECT_EQ(ValueText(Value::Double(-0.0), jsonl), "-0");
  EXPECT_EQ(ValueText(Value::Float(0.1f), jsonl), "0.1");
}

// Currency and ISO dates are written digit by digit: the text must be
// printf's, at the extremes, every sign and the years printf pads, signs or
// gives a fifth digit.
TEST(ExportFormatTest, CurrencyAndIsoDatesAreWhatPrintfWrites) {
  std::mt19937_64 rng(23);
  std::vector<int64_t> money = {0, 1, -1, 9999, -9999, 10000, -10000, 50000,
                                std::numeric_limits<int64_t>::max(),
                                std::numeric_limits<int64_t>::min()};
  for (int i = 0; i < 20000; ++i) money.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
  for (int64_t m : money) {
    const uint64_t mag = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
    char want[48];
    std::snprintf(want, sizeof want, "%s%llu.%04llu", m < 0 ? "-" : "",
                  static_cast<unsigned long long>(mag / 10000),
                  static_cast<unsigned long long>(mag % 10000));
    std::string got = "x";
    AppendCurrencyText(m, &got);
    ASSERT_EQ(got, "x" + std::string(want)) << m;
  }

  // Days from before year 0 to past year 10000, the edges of the range
  // DateTimeToCivil takes, and values it refuses.
  std::vector<double> days = {0, -1.25, 45000.5, -693593, -693594, -693960, -700000, -700000.5,
                              2958465.99998, 2958466, 3000000, 3000000.5, 1e10,
                              std::numeric_limits<double>::quiet_NaN()};
  for (int i = 0; i < 20000; ++i) {
    days.push_back(-700000.0 + static_cast<double>(rng() % 3700000000) / 1000.0);
  }
  for (double d : days) {
    jet::CivilTime t;
    std::string want;
    if (jet::DateTimeToCivil(d, &t)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(t.year),
                    t.month, t.day, t.hour, t.minute, t.second);
      want = buf;
    }
    EXPECT_EQ(FormatDateIso(d), want) << std::hexfloat << d;
    std::string appended = "x";
    EXPECT_EQ(AppendDateIso(d, &appended), !want.empty()) << d;
    ASSERT_EQ(appended, "x" + want) << std::hexfloat << d;
  }
}

TEST(ExportFormatTest, QuotesInsideTextAreDoubled) {
  const struct {
    const char* text;
    const char* csv;
  } cases[] = {
      {"", "\"\"\n"},
      {"plain", "\"plain\"\n"},
      {"\"", "\"\"\"\"\n"},
      {"a\"b\"\"c", "\"a\"\"b\"\"\"\"c\"\n"},
      {"end\"", "\"end\"\"\"\n"},
      {"line\nbreak, comma", "\"line\nbreak, comma\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Csv(Value::Text(c.text)), c.csv) << c.text;
}

}  // namespace
}  // namespace tools
