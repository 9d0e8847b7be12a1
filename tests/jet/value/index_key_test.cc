// Index key encoding: keys Access wrote in the corpus, and the order the
// bytes must give for every type (ascending, descending, nulls).
#include "jet/value/index_key.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace jet {
namespace {

// Encodes column values into index keys and checks the bytes two ways: against keys written by
// Access, and by the order CompareKeys gives them. Encode wraps EncodeKey and reports a failure,
// while ToHex makes the result readable. Keys must sort as their values do, so a value starts with
// a flag byte, 7f ascending or 80 descending, and a descending column has nearly all its bytes
// inverted. Refused input must leave the key as it was.
std::string ToHex(const KeyBytes& bytes) {
  std::string out;
  // Two digits, a space and the terminating zero take exactly four.
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

KeyBytes Encode(std::vector<KeyColumn> columns, std::vector<KeyValue> values) {
  KeyBytes key;
  platform::Status st = EncodeKey(columns, values, &key);
  EXPECT_TRUE(st.ok()) << st.ToString();
  return key;
}

constexpr KeyColumn kLongAsc{KeyColumnType::kLong, true};
constexpr KeyColumn kLongDesc{KeyColumnType::kLong, false};
constexpr KeyColumn kTextAsc{KeyColumnType::kText, true};

struct WrittenKey {
  // Columns and values pair up by position; a composite key is their encodings joined in that
  // order.
  std::vector<KeyColumn> columns;
  std::vector<KeyValue> values;
  const char* hex;
  const char* where;
};

TEST(IndexKeyTest, MatchesKeysAccessWrote) {
  // Integers are stored high byte first with the sign bit flipped: 1 becomes 80 00 00 01, and
  // -2147483640, which is 0x80000008, becomes 00 00 00 08. Descending then inverts the result: 19
  // gives 80 00 00 13, then 7f ff ff ec. The four-byte Binary is filled with zeros to 8 bytes and
  // followed by its length, 4.
  const WrittenKey cases[] = {
      {{kLongAsc}, {std::int64_t{0x0F000000}}, "7f 8f 00 00 00", "MSysObjects ParentId"},
      {{kLongAsc}, {std::int64_t{1}}, "7f 80 00 00 01", "fixedTextTestV2000 users PK"},
      {{kLongDesc}, {std::int64_t{19}}, "80 7f ff ff ec", "compIndexTestV2000 CD_AGENTE DESC"},
      {{{KeyColumnType::kDateTime, true}},
       {std::bit_cast<double>(std::uint64_t{0x40E3958545'7FCF74})},  // 10/22/09 03:57:13
       "7f c0 e3 95 85 45 7f cf 74", "fixedTextTestV2000 users.d_stamp_"},
      {{kTextAsc}, {std::u16string(u"N")}, "7f 62 01 00", "fixedTextTestV2000 users.c_flag_"},
      {{kLongAsc, {KeyColumnType::kByte, true}, {KeyColumnType::kBinary, true}},
       {std::int64_t{-2147483640}, std::int64_t{255}, BinaryValue{0, 0, 0, 1}},
       "7f 00 00 00 08 7f ff 7f 00 00 00 01 00 00 00 00 04",
       "queryTestV2000 MSysQueries (ObjectId, Attribute, Order)"},
      {{kLongAsc, kTextAsc},
       {std::int64_t{0x0F000001}, std::u16string(u"TableIgnoreNulls1_temp")},
       "7f 8f 00 00 01 7f 6d 4a 4c 5e 51 59 55 62 64 69 51 62 6f 5e 5e 6b 38 2b 03 6d 51 60 66 01 00",
       "testIndexPropertiesV2000 MSysObjects (ParentId, Name)"},
  };
  for (const WrittenKey& c : cases) {
    EXPECT_EQ(ToHex(Encode(c.columns, c.values)), c.hex) << c.where;
  }
}

// Values of one type in ascending order; their keys must sort the same way,
// and the reverse way for a descending column. Null sorts first ascending and
// last descending.
struct OrderCase {
  KeyColumnType type;
  std::vector<KeyValue> ascending_values;
};

TEST(IndexKeyTest, KeyOrderIsValueOrder) {
  const double kInf = std::numeric_limits<double>::infinity();
  // Values sit where an encoding is likely to go wrong: around zero, at the limits of the integer
  // types, and at 8 and 9 bytes for Binary. BinaryValue(20, 0xFF) in round brackets is twenty
  // bytes, not two. For Yes/No, true comes first.
  const OrderCase cases[] = {
      {KeyColumnType::kByte, {std::int64_t{0}, std::int64_t{1}, std::int64_t{127}, std::int64_t{128}, std::int64_t{255}}},
      {KeyColumnType::kInteger, {std::int64_t{-32768}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{32767}}},
      {KeyColumnType::kLong, {std::int64_t{INT32_MIN}, std::int64_t{-256}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{255}, std::int64_t{INT32_MAX}}},
      {KeyColumnType::kCurrency, {std::int64_t{INT64_MIN}, std::int64_t{-10000}, std::int64_t{0}, std::int64_t{1}, std::int64_t{INT64_MAX}}},
      {KeyColumnType::kDouble, {-kInf, -1e300, -2.5, -1e-300, 0.0, 1e-300, 2.5, 1e300, kInf}},
      {KeyColumnType::kSingle, {-3.0e38, -1.5, 0.0, 1.5, 3.0e38}},
      {KeyColumnType::kDateTime, {-657434.0, -1.25, 0.0, 0.5, 40108.1647, 2958465.999}},
      {KeyColumnType::kYesNo, {true, false}},
      {KeyColumnType::kText,
       {std::u16string(u""), std::u16string(u" "), std::u16string(u"0"), std::u16string(u"9"),
        std::u16string(u"a"), std::u16string(u"ab"), std::u16string(u"B"), std::u16string(u"\u00e9"),
        std::u16string(u"z"), std::u16string(u"\u4e00")}},
      {KeyColumnType::kGuid, {Guid{}, Guid{0, 0, 0, 0, 0, 0, 0, 1}, Guid{1}, Guid{0xFF, 0xFF}}},
      {KeyColumnType::kBinary,
       {BinaryValue{0}, BinaryValue{0, 0}, BinaryValue{0, 0, 0, 0, 0, 0, 0, 0},
        BinaryValue{0, 0, 0, 0, 0, 0, 0, 0, 0}, BinaryValue{0, 1}, BinaryValue{1},
        BinaryValue(20, 0xFF)}},
  };
  for (const OrderCase& c : cases) {
    for (bool ascending : {true, false}) {
      const KeyColumn column{c.type, ascending};
      std::vector<KeyBytes> keys;
      // Puts null at index 0. Yes/No is left out because its null encodes as 7f ff, which cannot
      // sort before true, 7f 00.
      if (c.type != KeyColumnType::kYesNo) keys.push_back(Encode({column}, {std::monostate{}}));
      for (const KeyValue& v : c.ascending_values) keys.push_back(Encode({column}, {v}));
      for (std::size_t i = 1; i < keys.size(); ++i) {
        // Comparing neighbours is enough for the values, since order carries over from pair to
        // pair.
        const int cmp = CompareKeys(keys[i - 1], keys[i]);
        // Null first ascending; descending reverses everything but keeps null
        // at the end, so compare value pairs reversed and null against all.
        if (ascending) {
          EXPECT_LT(cmp, 0) << "type " << int(c.type) << " ascending, item " << i;
        } else if (i == 1 && c.type != KeyColumnType::kYesNo) {
          EXPECT_GT(cmp, 0) << "null must sort after values, type " << int(c.type);
        } else {
          EXPECT_GT(cmp, 0) << "type " << int(c.type) << " descending, item " << i;
        }
      }
      if (!ascending && c.type != KeyColumnType::kYesNo) {
        // Index 0 is the null key, a lone ff, which sorts above the 80 that starts descending
        // values.
        for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_GT(CompareKeys(keys[0], keys[i]), 0);
      }
    }
  }
}

TEST(IndexKeyTest, FixedFormsOfNullsFlagsAndGuids) {
  // An Integer -2 is fffe and becomes 7f fe. A negative double has every bit inverted, not just
  // the sign, so -2.0, c0 followed by zeros, gives 3f followed by ff bytes. A GUID is split into
  // two runs of eight: 09 follows the first and 08 the last. Descending inverts the final 08 to f7
  // but leaves the 09 between the runs unchanged.
  const struct {
    KeyColumn column;
    KeyValue value;
    const char* hex;
  } cases[] = {
      {{KeyColumnType::kLong, true}, std::monostate{}, "00"},
      {{KeyColumnType::kText, false}, std::monostate{}, "ff"},
      {{KeyColumnType::kYesNo, true}, std::monostate{}, "7f ff"},
      {{KeyColumnType::kBinary, true}, std::monostate{}, "00"},
      {{KeyColumnType::kYesNo, true}, true, "7f 00"},
      {{KeyColumnType::kYesNo, false}, true, "80 ff"},
      {{KeyColumnType::kText, false}, std::u16string(u"a"), "80 b5 fe ff"},
      {{KeyColumnType::kInteger, true}, std::int64_t{-2}, "7f 7f fe"},
      {{KeyColumnType::kDouble, true}, -2.0, "7f 3f ff ff ff ff ff ff ff"},
      {{KeyColumnType::kGuid, true},
       Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       "7f 01 02 03 04 05 06 07 08 09 09 0a 0b 0c 0d 0e 0f 10 08"},
      {{KeyColumnType::kGuid, false},
       Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       "80 fe fd fc fb fa f9 f8 f7 09 f6 f5 f4 f3 f2 f1 f0 ef f7"},
  };
  for (const auto& c : cases) {
    KeyBytes key;
    ASSERT_TRUE(AppendKeyColumn(c.column, c.value, &key).ok());
    EXPECT_EQ(ToHex(key), c.hex);
  }
}

TEST(IndexKeyTest, RefusalsLeaveTheKeyUnchanged) {
  const struct {
    std::vector<KeyColumn> columns;
    std::vector<KeyValue> values;
    platform::StatusCode code;
    // Text the message must contain, such as the refused value or the type. U+D83D is the first
    // UTF-16 unit of U+1F600.
    const char* in_message;
  } cases[] = {
      {{kLongAsc}, {std::u16string(u"x")}, platform::StatusCode::kInvalidArgument, "Long Integer"},
      {{{KeyColumnType::kByte, true}}, {std::int64_t{256}}, platform::StatusCode::kInvalidArgument, "256"},
      {{{KeyColumnType::kInteger, true}}, {std::int64_t{40000}}, platform::StatusCode::kInvalidArgument, "40000"},
      {{kLongAsc, kTextAsc}, {std::int64_t{1}, std::u16string(u"\U0001F600")}, platform::StatusCode::kNotSupported, "U+D83D"},
      {{kLongAsc, kTextAsc}, {std::int64_t{1}}, platform::StatusCode::kInvalidArgument, "2 key columns"},
      {{{KeyColumnType::kBinary, true}}, {std::int64_t{1}}, platform::StatusCode::kInvalidArgument, "Binary"},
      {{{KeyColumnType::kBinary, true}}, {BinaryValue{}}, platform::StatusCode::kNotSupported, "empty Binary"},
  };
  for (const auto& c : cases) {
    // The marker byte shows that a failure appends nothing. In the U+1F600 case the Long before
    // the text is valid, so its bytes must not stay behind either.
    KeyBytes key = {0xAA};
    platform::Status st = EncodeKey(c.columns, c.values, &key);
    EXPECT_EQ(st.code(), c.code) << st.ToString();
    EXPECT_NE(st.message().find(c.in_message), std::string::npos) << st.message();
    EXPECT_EQ(key, KeyBytes{0xAA});
  }
  EXPECT_TRUE(IsEncodableKeyType(0x0A));
  EXPECT_FALSE(IsEncodableKeyType(0x0C));  // Memo
  EXPECT_FALSE(IsEncodableKeyType(0x10));  // Decimal
}

}  // namespace
}  // namespace jet
