// Opening files: formats that are refused, passwords, header facts.
#include <gtest/gtest.h>

#include <random>

#include "jet/database.h"
#include "jet/file/rc4.h"
#include "support/corpus.h"
#include "support/memory_file_system.h"
#include "support/scan.h"

namespace jet {
namespace {

using platform::StatusCode;

struct RefusalCase {
  const char* name;
  // Builds the file's bytes; empty optional corpus source when synthetic.
  std::vector<uint8_t> (*make)();
  StatusCode code;
  const char* message_part;
};

std::vector<uint8_t> CorpusBytes(const char* rel) {
  std::string path = jet_test::CorpusFile(rel);
  return path.empty() ? std::vector<uint8_t>() : jet_test::ReadWholeFile(path);
}
std::vector<uint8_t> Prefix(std::vector<uint8_t> v, size_t n) {
  if (v.size() > n) v.resize(n);
  return v;
}

const RefusalCase kRefusals[] = {
    {"empty", [] { return std::vector<uint8_t>(); }, StatusCode::kNotSupported, "empty file"},
    {"random_bytes",
     [] {
       std::mt19937 rng(7);
       std::vector<uint8_t> v(3 * 4096);
       for (auto& b : v) b = static_cast<uint8_t>(rng());
       return v;
     },
     StatusCode::kNotSupported, "not an Access database"},
    {"text_file",
     [] {
       std::string s = "id,name\n1,unit\n";
       return std::vector<uint8_t>(s.begin(), s.end());
     },
     StatusCode::kNotSupported, "not an Access database"},
    {"jet3", [] { return CorpusBytes("jackcess/testV1997.mdb"); }, StatusCode::kNotSupported,
     "Jet 3"},
    {"accdb", [] { return CorpusBytes("mdb-reader/V2010_test.accdb"); },
     StatusCode::kNotSupported, "ACCDB"},
    {"truncated_in_header", [] { return Prefix(CorpusBytes("jackcess/testV2000.mdb"), 10); },
     StatusCode::kCorrupt, "truncated"},
    {"truncated_to_one_page",
     [] { return Prefix(CorpusBytes("jackcess/testV2000.mdb"), 4096); }, StatusCode::kCorrupt,
     "truncated"},
    {"truncated_inside_catalog",
     [] { return Prefix(CorpusBytes("jackcess/testV2000.mdb"), 3 * 4096 + 100); },
     StatusCode::kCorrupt, "page"},
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesWhatTheFileIs) {
  const RefusalCase& c = GetParam();
  std::vector<uint8_t> bytes = c.make();
  bool synthetic = std::string(c.name) == "empty" || std::string(c.name) == "random_bytes" ||
                   std::string(c.name) == "text_file";
  if (bytes.empty() && !synthetic) {
    JET_TEST_REQUIRE_CORPUS();
    FAIL() << "corpus file missing";
  }
  std::string path = jet_test::WriteScratchFile(std::string(c.name) + ".mdb", bytes);
  std::unique_ptr<Database> db;
  platform::Status s = Database::Open(path, OpenOptions{}, &db);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.code(), c.code) << s.ToString();
  EXPECT_NE(s.message().find(c.message_part), std::string::npos) << s.ToString();
  EXPECT_NE(s.message().find(path), std::string::npos) << "error must name the file";
  EXPECT_EQ(db, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(OpenTest, MissingFileIsNotFound) {
  std::unique_ptr<Database> db;
  platform::Status s = Database::Open("/nonexistent/dir/x.mdb", OpenOptions{}, &db);
  EXPECT_EQ(s.code(), StatusCode::kNotFound) << s.ToString();
}

struct PasswordCase {
  const char* file;
  const char* password;
  bool opens;
};

class PasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordTest, ChecksThePassword) {
  JET_TEST_REQUIRE_CORPUS();
  const PasswordCase& c = GetParam();
  std::unique_ptr<Database> db;
  OpenOptions options;
  options.password = c.password;
  platform::Status s = Database::Open(jet_test::CorpusFile(c.file), options, &db);
  if (c.opens) {
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(db->TableNames(), std::vector<std::string>{"Table1"});
  } else {
    EXPECT_EQ(s.code(), StatusCode::kPermission) << s.ToString();
    EXPECT_NE(s.message().find("password"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PasswordTest,
    ::testing::Values(PasswordCase{"mdb-reader/V2000_with-password.mdb", "password", true},
                      PasswordCase{"mdb-reader/V2003_with-password.mdb", "password", true},
                      PasswordCase{"mdb-reader/V2000_with-password.mdb", "", false},
                      PasswordCase{"mdb-reader/V2000_with-password.mdb", "Password", false},
                      PasswordCase{"mdb-reader/V2003_with-password.mdb", "passwort", false},
                      PasswordCase{"mdb-reader/V2003_with-password.mdb", "password1", false},
                      // A file without a password opens whatever is given.
                      PasswordCase{"mdb-reader/V2000_no-password.mdb", "", true},
                      PasswordCase{"mdb-reader/V2000_no-password.mdb", "anything", true}));

TEST(HeaderTest, ReadsCodePageAndSortOrder) {
  JET_TEST_REQUIRE_CORPUS();
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    std::unique_ptr<Database> db;
    OpenOptions options;
    options.password = jet_test::PasswordFor(rel);
    platform::Status s = Database::Open(jet_test::CorpusFile(rel), options, &db);
    ASSERT_TRUE(s.ok()) << rel << ": " << s.ToString();
    EXPECT_EQ(db->header().page_size, 4096u) << rel;
    EXPECT_EQ(db->header().code_page, 1252) << rel;
    EXPECT_EQ(db->header().sort_order, kSortOrderGeneral) << rel;
    EXPECT_EQ(SortOrderName(db->header().sort_order, db->header().sort_order_version), "General");
    EXPECT_EQ(db->header().has_password, !options.password.empty()) << rel;
  }
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// An encoded database: every page after the header masked with RC4 under
// (key ^ page number). Built from a plain corpus file; it must read exactly
// like the original.
TEST(OpenTest, EncodedPagesReadLikeThePlainFile) {
  JET_TEST_REQUIRE_CORPUS();
  std::vector<uint8_t> plain = jet_test::ReadWholeFile(jet_test::CorpusFile("jackcess/test2V2000.mdb"));
  std::vector<uint8_t> encoded = plain;
  const uint8_t header_key[] = {0xC7, 0xDA, 0x39, 0x6B};
  std::span<uint8_t> region(encoded.data() + 0x18, 128);
  Rc4Apply(header_key, region);  // unmask
  const uint32_t key = 0x5A17C3E9;
  for (int i = 0; i < 4; ++i) encoded[0x3E + i] = static_cast<uint8_t>(key >> (8 * i));
  Rc4Apply(header_key, region);  // mask again
  for (size_t page = 1; page < encoded.size() / 4096; ++page) {
    uint32_t k = key ^ static_cast<uint32_t>(page);
    const uint8_t page_key[] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                                static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
    Rc4Apply(page_key, std::span<uint8_t>(encoded.data() + page * 4096, 4096));
  }
  jet_test::MemoryFileSystem fs;
  fs.Put("/plain.mdb", plain);
  fs.Put("/encoded.mdb", encoded);
  jet_test::ScanTotals a, b;
  ASSERT_TRUE(jet_test::ScanEverything(&fs, "/plain.mdb", "", &a).ok());
  platform::Status s = jet_test::ScanEverything(&fs, "/encoded.mdb", "", &b);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(a.tables, b.tables);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.long_value_bytes, b.long_value_bytes);
  EXPECT_GT(b.long_value_bytes, 10000u);
}

}  // namespace
}  // namespace jet
