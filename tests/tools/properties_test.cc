// Object properties: every table's, query's and the database's against
// mdb-prop, and the blob parser on hand-made and damaged blobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "../jet/support/corpus.h"
#include "jet/table/catalog.h"
#include "jet/database.h"
#include "run_command.h"
#include "tools/properties.h"
#include "tools/saved_queries.h"

namespace {

using tools::Property;
using tools::PropertyBlock;
using tools_test::Jetdb;
using tools_test::Quote;
using tools_test::RunCommand;

// One block as mdb-prop prints it: its name ("(none)" when the block has
// none) and its properties as "NAME: VALUE" lines, sorted (mdb-prop prints
// them in hash order).
struct Block {
  std::string name;
  std::vector<std::string> lines;
  bool operator<(const Block& o) const {
    return name != o.name ? name < o.name : lines < o.lines;
  }
  bool operator==(const Block& o) const = default;
};

std::string WithoutDashes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  return s;
}

// mdb-prop's output: "name: X" then "\tK: V" lines, blocks apart by a
// blank line.
std::vector<Block> ParseMdbProp(const std::string& text) {
  std::vector<Block> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("name: ", 0) == 0) {
      out.push_back(Block{line.substr(6), {}});
    } else if (!line.empty() && line[0] == '\t' && !out.empty()) {
      out.back().lines.push_back(line.substr(1));
    } else if (!line.empty() && !out.empty() && !out.back().lines.empty()) {
      // A value with a line break goes on over the next lines.
      out.back().lines.back() += "\n" + line;
    }
  }
  for (Block& b : out) {
    for (std::string& l : b.lines) {
      // Replication IDs: mdb-prop leaves out the dash before the last group.
      if (l.size() > 2 && l.back() == '}' && l.find(": {") != std::string::npos) {
        l = WithoutDashes(l);
      }
    }
    std::sort(b.lines.begin(), b.lines.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Ours, in the same form. Values mdb-prop prints in a form of its own
// (currency, dates; the corpus has none) are left out of both sides by
// name.
std::vector<Block> OurBlocks(const tools::ObjectProperties& object,
                             std::vector<std::string>* left_out) {
  std::vector<Block> out;
  for (const PropertyBlock& pb : object.blocks) {
    Block b{pb.name.empty() ? "(none)" : pb.name, {}};
    for (const Property& p : pb.properties) {
      std::string value;
      switch (p.value.kind()) {
        case jet::ValueKind::kText: value = std::string(p.value.as_text()); break;
        case jet::ValueKind::kGuid: value = WithoutDashes(p.value.GuidString()); break;
        case jet::ValueKind::kBinary:
          value = "(binary data of length " + std::to_string(p.value.as_bytes().size()) + ")";
          break;
        case jet::ValueKind::kBool:
        case jet::ValueKind::kByte:
        case jet::ValueKind::kInt16:
        case jet::ValueKind::kInt32:
        case jet::ValueKind::kFloat:
        case jet::ValueKind::kDouble: value = tools::PropertyValueText(p); break;
        default: left_out->push_back(p.name); continue;
      }
      b.lines.push_back(p.name + ": " + value);
    }
    std::sort(b.lines.begin(), b.lines.end());
    out.push_back(std::move(b));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void DropLines(const std::vector<std::string>& names, std::vector<Block>* blocks) {
  for (Block& b : *blocks) {
    std::erase_if(b.lines, [&names](const std::string& l) {
      return std::any_of(names.begin(), names.end(),
                         [&l](const std::string& n) { return l.rfind(n + ": ", 0) == 0; });
    });
  }
}

TEST(PropertiesTest, EveryObjectAgreesWithMdbProp) {
  JET_TEST_REQUIRE_CORPUS();
  if (!tools_test::HaveProgram("mdb-prop")) {
    GTEST_SKIP() << "mdb-prop (mdbtools) not installed: skipping";
  }
  std::map<std::string, int> seen;  // property name -> column blocks holding it
  int objects = 0;
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    const std::string file = jet_test::CorpusFile(rel);
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions options;
    options.password = jet_test::PasswordFor(rel);
    ASSERT_TRUE(jet::Database::Open(file, options, &db).ok()) << rel;
    std::vector<tools::ObjectProperties> all;
    ASSERT_TRUE(tools::ReadDatabaseProperties(*db, &all).ok()) << rel;
    for (const jet::CatalogEntry& e : db->catalog()) {
      const bool user_table = e.is_table() && !e.is_system();
      if (!user_table && e.type != tools::kObjectTypeQuery) continue;
      tools::ObjectProperties object;
      platform::Status s = tools::ReadObjectProperties(*db, e.name, &object);
      ASSERT_TRUE(s.ok()) << rel << " " << e.name << ": " << s.ToString();
      all.push_back(std::move(object));
    }
    for (const tools::ObjectProperties& object : all) {
      // An object without properties (an empty LvProp, as UserDefined in
      // the mdb-reader files) is not comparable: mdb-prop then prints the
      // blob of the catalog row it read before.
      if (object.blocks.empty()) continue;
      ++objects;
      std::vector<std::string> left_out;
      std::vector<Block> ours = OurBlocks(object, &left_out);
      auto r = RunCommand("mdb-prop " + Quote(file) + " " + Quote(object.name) + " 2>/dev/null");
      std::vector<Block> theirs = ParseMdbProp(r.out);
      DropLines(left_out, &ours);
      DropLines(left_out, &theirs);
      EXPECT_EQ(ours, theirs) << rel << " " << object.name << "\nmdb-prop:\n" << r.out;
      for (const PropertyBlock& b : object.blocks) {
        if (b.target != tools::PropertyTarget::kColumn) continue;
        for (const Property& p : b.properties) ++seen[p.name];
      }
    }
  }
  EXPECT_GT(objects, 50);
  // The comparison covered the properties that matter to users.
  for (const char* name : {"Format", "DefaultValue", "DecimalPlaces", "Required"}) {
    EXPECT_GT(seen[name], 0) << name;
  }
}

TEST(PropertiesTest, TheToolPrintsTheDatabaseAndAColumnsFormat) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string file = jet_test::CorpusFile("mdb-reader/V2003_test.mdb");
  if (file.empty()) GTEST_SKIP() << "mdb-reader/V2003_test.mdb not in the corpus: skipping";
  auto db = RunCommand(Jetdb("props " + Quote(file)));
  EXPECT_EQ(db.exit_code, 0);
  EXPECT_EQ(db.out.rfind("database MSysDb\n\tAccessVersion: 09.50\n", 0), 0u) << db.out;
  EXPECT_NE(db.out.find("database SummaryInfo\n\tTitle: test\n\tAuthor: tmccune\n"),
            std::string::npos)
      << db.out;
  auto table = RunCommand(Jetdb("props " + Quote(file) + " table1"));
  EXPECT_EQ(table.exit_code, 0);
  EXPECT_EQ(table.out.rfind("table Table1\n", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("\tFormat: $#,##0.00;($#,##0.00)\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("\tGUID: {5A29A676-1145-4D1A-AE47-9F5415CDF2F1}\n"), std::string::npos)
      << table.out;
}

// A blob assembled from parts, little-endian.
struct BlobBuilder {
  std::string bytes = std::string("MR2\0", 4);
  static std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
  static std::string U32(uint32_t v) { return U16(uint16_t(v & 0xFFFF)) + U16(uint16_t(v >> 16)); }
  static std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  }
  void Chunk(uint16_t type, const std::string& payload) {
    bytes += U32(uint32_t(6 + payload.size())) + U16(type) + payload;
  }
  void Names(const std::vector<std::string>& names) {
    std::string p;
    for (const std::string& n : names) p += U16(uint16_t(n.size() * 2)) + Utf16(n);
    Chunk(0x80, p);
  }
  static std::string Prop(uint8_t type, uint16_t name, const std::string& value,
                          uint8_t flags = 0) {
    return U16(uint16_t(8 + value.size())) + std::string{char(flags), char(type)} + U16(name) +
           U16(uint16_t(value.size())) + value;
  }
  void Values(uint16_t target, const std::string& name, const std::string& props) {
    const std::string n = Utf16(name);
    const std::string p = U16(uint16_t(n.size())) + n + props;
    Chunk(target, U32(uint32_t(4 + p.size())) + p);
  }
};

TEST(PropertiesTest, ParsesEachValueType) {
  BlobBuilder b;
  b.Names({"Description", "Required", "DecimalPlaces", "ColumnWidth", "Size", "GUID", "Big",
           "When", "Money", "Caption", "Id"});
  const std::string guid("\x78\x56\x34\x12\x34\x12\x78\x56\x9A\xBC\xDE\xF0\x12\x34\x56\x78", 16);
  b.Values(0x00, "",
           BlobBuilder::Prop(0x0A, 0, BlobBuilder::Utf16("Line 1\r\nLine 2"), 0x01) +
               BlobBuilder::Prop(0x09, 5, guid));
  b.Values(0x01, "price",
           BlobBuilder::Prop(0x01, 1, std::string(1, '\xFF')) +
               BlobBuilder::Prop(0x02, 2, std::string(1, '\x02')) +
               BlobBuilder::Prop(0x03, 3, BlobBuilder::U16(0xFFFF)) +
               BlobBuilder::Prop(0x04, 4, BlobBuilder::U32(70000)) +
               BlobBuilder::Prop(0x07, 6, std::string("\0\0\0\0\0\0\xF8\x3F", 8)) +
               BlobBuilder::Prop(0x08, 7, std::string("\0\0\0\0\x40\xA7\xDA\x40", 8)) +
               BlobBuilder::Prop(0x05, 8, BlobBuilder::U32(35000) + BlobBuilder::U32(0)) +
               BlobBuilder::Prop(0x0C, 9, std::string("\xFF\xFE" "Pr" "\x00" "\xAC\x20" "\x00" "ice", 11)) +
               BlobBuilder::Prop(0x0F, 10, guid));
  b.Values(0x02, "PrimaryKey", "");
  std::vector<PropertyBlock> blocks;
  platform::Status s = tools::ParseProperties(b.bytes, &blocks);
  ASSERT_TRUE(s.ok()) << s.ToString();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].target, tools::PropertyTarget::kObject);
  EXPECT_EQ(blocks[1].target, tools::PropertyTarget::kColumn);
  EXPECT_EQ(blocks[1].name, "price");
  EXPECT_EQ(blocks[2].target, tools::PropertyTarget::kIndex);
  EXPECT_EQ(blocks[2].name, "PrimaryKey");
  EXPECT_TRUE(blocks[2].properties.empty());
  std::vector<std::string> texts;
  for (const PropertyBlock& pb : blocks) {
    for (const Property& p : pb.properties) {
      texts.push_back(p.name + ": " + tools::PropertyValueText(p));
    }
  }
  const std::vector<std::string> expected = {
      "Description: Line 1\\r\\nLine 2",
      "GUID: {12345678-1234-5678-9ABC-DEF012345678}",
      "Required: yes",
      "DecimalPlaces: 2",
      "ColumnWidth: -1",
      "Size: 70000",
      "Big: 1.5",
      "When: 1974-09-21 00:00:00",
      "Money: 3.5000",
      "Caption: Pr\xE2\x82\xAC" "ice",
      "Id: {12345678-1234-5678-9ABC-DEF012345678}",
  };
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(blocks[0].properties[0].flags, 0x01);
  // The tool's text of such an object.
  tools::ObjectProperties object{"Prices", jet::kObjectTypeTable, false, blocks};
  const std::string text = tools::PropertiesText({object});
  EXPECT_EQ(text.rfind("table Prices\n\tDescription: Line 1\\r\\nLine 2\n\tGUID: {", 0), 0u) << text;
  EXPECT_NE(text.find("\ncolumn price\n\tRequired: yes\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nindex PrimaryKey\n"), std::string::npos) << text;
}

TEST(PropertiesTest, DamagedBlobsAreErrorsNotCrashes) {
  BlobBuilder good;
  good.Names({"Format"});
  good.Values(0x01, "a", BlobBuilder::Prop(0x0A, 0, BlobBuilder::Utf16("0.00")));
  std::vector<PropertyBlock> blocks;
  ASSERT_TRUE(tools::ParseProperties(good.bytes, &blocks).ok());
  ASSERT_EQ(blocks.size(), 1u);

  struct Case {
    const char* what;
    std::string blob;
    platform::StatusCode code;
    const char* message;
  };
  BlobBuilder bad_index;
  bad_index.Names({"Format"});
  bad_index.Values(0x01, "a", BlobBuilder::Prop(0x0A, 3, BlobBuilder::Utf16("x")));
  BlobBuilder short_value;
  short_value.Names({"Size"});
  short_value.Values(0x01, "a", BlobBuilder::Prop(0x04, 0, "\x01\x02"));
  BlobBuilder unknown_chunk;
  unknown_chunk.Chunk(0x07, "");
  BlobBuilder long_name;
  long_name.Names({"Format"});
  long_name.Chunk(0x01, BlobBuilder::U32(10) + BlobBuilder::U16(200));
  std::string overlong_property = good.bytes;
  overlong_property[overlong_property.size() - 16] = '\x7F';  // the property's length
  const Case cases[] = {
      {"a Jet 3 blob", std::string("KKD\0", 4), platform::StatusCode::kNotSupported, "Jet 3"},
      {"no header", "XYZ", platform::StatusCode::kCorrupt, "MR2"},
      {"cut inside a chunk", good.bytes.substr(0, good.bytes.size() - 3),
       platform::StatusCode::kCorrupt, "runs past"},
      {"a chunk length below its header", std::string("MR2\0\x02\0\0\0\x80\0", 10),
       platform::StatusCode::kCorrupt, "runs past"},
      {"a property past its block", overlong_property, platform::StatusCode::kCorrupt,
       "runs past its block"},
      {"a name the names chunk lacks", bad_index.bytes, platform::StatusCode::kCorrupt,
       "names name 3 of 1"},
      {"a value too short for its type", short_value.bytes, platform::StatusCode::kCorrupt,
       "too few"},
      {"a chunk of unknown type", unknown_chunk.bytes, platform::StatusCode::kCorrupt,
       "unknown type"},
      {"a block name longer than the block", long_name.bytes, platform::StatusCode::kCorrupt,
       "shorter than its header"},
  };
  for (const Case& c : cases) {
    platform::Status s = tools::ParseProperties(c.blob, &blocks);
    EXPECT_EQ(s.code(), c.code) << c.what << ": " << s.ToString();
    EXPECT_NE(s.message().find(c.message), std::string::npos) << c.what << ": " << s.message();
  }
}

}  // namespace
