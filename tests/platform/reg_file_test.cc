#include "platform/reg_file.h"

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace platform {
namespace {

constexpr char kKey[] = "HKEY_LOCAL_MACHINE\\Software\\VARazodova\\P\\ceramic";

// text as a UTF-16LE file with its byte order mark.
std::string Utf16File(const std::string& utf8) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(utf8)) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

CodePage Gbk() {
  CodePage cp;
  EXPECT_TRUE(CodePage::ForName("GBK", &cp).ok());
  return cp;
}

struct ValueCase {
  const char* label;
  std::string file;     // whole file, as bytes
  const char* code_page;
  const char* key;
  const char* name;
  uint32_t type;
  std::string data;     // UTF-8 text or raw bytes
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class RegFileValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RegFileValues, Reads) {
  const ValueCase& c = GetParam();
  CodePage cp;
  ASSERT_TRUE(CodePage::ForName(c.code_page, &cp).ok());
  RegFile file;
  Status s = RegFile::Parse(c.file, cp, &file);
  ASSERT_TRUE(s.ok()) << s.ToString();
  const RegValue* value = file.FindValue(c.key, c.name);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->type, c.type);
  EXPECT_EQ(value->data, c.data);
}

const std::string kV5 = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kV4 = "REGEDIT4\r\n\r\n";
const std::string kCeramic = "[HKEY_LOCAL_MACHINE\\Software\\VARazodova\\P\\ceramic]\r\n";

INSTANTIATE_TEST_SUITE_P(
    Formats, RegFileValues,
    ::testing::Values(
        ValueCase{"v5_utf16", Utf16File(kV5 + kCeramic + "\"Location\"=\"D:\\\\产品\\\\\"\r\n"),
                  "UTF-8", kKey, "Location", kRegString, "D:\\\xE4\xBA\xA7\xE5\x93\x81\\"},
        ValueCase{"v4_ansi_gbk", kV4 + kCeramic + "\"Location\"=\"C:\\\\\xB2\xFA\xC6\xB7\"\r\n",
                  "GBK", kKey, "Location", kRegString, "C:\\\xE4\xBA\xA7\xE5\x93\x81"},
        ValueCase{"utf8_bom", "\xEF\xBB\xBF" + kV5 + kCeramic + "\"Location\"=\"/opt/\xE4\xBA\xA7\"\n",
                  "GBK", kKey, "Location", kRegString, "/opt/\xE4\xBA\xA7"},
        ValueCase{"names_ignore_case",
                  kV4 + "[hkey_local_machine\\SOFTWARE\\varazodova\\p\\CERAMIC]\n\"LOCATION\"=\"x\"\n",
                  "UTF-8", kKey, "location", kRegString, "x"},
        ValueCase{"short_root", kV4 + "[HKLM\\Software\\VARazodova\\P\\ceramic]\n@=\"default\"\n",
                  "UTF-8", kKey, "", kRegString, "default"},
        ValueCase{"quotes_and_backslashes", kV4 + kCeramic + "\"a \\\"b\\\"\"=\"say \\\"hi\\\" \\\\\"\n",
                  "UTF-8", kKey, "a \"b\"", kRegString, "say \"hi\" \\"},
        ValueCase{"dword", kV5 + kCeramic + "\"Location\"=dword:0000002a\n", "UTF-8", kKey,
                  "Location", kRegDword, std::string("\x2a\0\0\0", 4)},
        ValueCase{"binary_continued", kV5 + kCeramic + "\"b\"=hex:01,02,\\\n  03,ff\n", "UTF-8",
                  kKey, "b", kRegBinary, "\x01\x02\x03\xff"},
        ValueCase{"expand_v5_utf16_bytes",
                  kV5 + kCeramic + "\"Location\"=hex(2):25,00,41,00,25,00,00,00\n", "UTF-8", kKey,
                  "Location", kRegExpandString, "%A%"},
        ValueCase{"expand_v4_ansi_bytes", kV4 + kCeramic + "\"Location\"=hex(2):25,41,25,00\n",
                  "UTF-8", kKey, "Location", kRegExpandString, "%A%"},
        ValueCase{"multi_string", kV4 + kCeramic + "\"m\"=hex(7):61,00,62,00,00\n", "UTF-8", kKey,
                  "m", kRegMultiString, std::string("a\0b", 3)},
        ValueCase{"later_line_wins", kV4 + kCeramic + "\"v\"=\"1\"\n" + kCeramic + "\"v\"=\"2\"\n",
                  "UTF-8", kKey, "v", kRegString, "2"},
        ValueCase{"comments_and_blanks", kV4 + "; note\n\n" + kCeramic + "  ; more\n\"v\"=\"1\"\n\n",
                  "UTF-8", kKey, "v", kRegString, "1"}),
    [](const ::testing::TestParamInfo<ValueCase>& param_info) { return std::string(param_info.param.label); });

TEST(RegFile, RemovalsAndImplicitParents) {
  std::string text = kV4 +
                     "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n\"v\"=\"1\"\n\"w\"=\"2\"\n"
                     "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n\"w\"=-\n"
                     "[HKEY_LOCAL_MACHINE\\Software\\C\\D]\n"
                     "[-HKEY_LOCAL_MACHINE\\Software\\C]\n";
  RegFile file;
  ASSERT_TRUE(RegFile::Parse(text, CodePage(), &file).ok());
  EXPECT_TRUE(file.HasKey("HKEY_LOCAL_MACHINE\\Software\\A"));  // parent of a listed key
  EXPECT_TRUE(file.HasKey("hkey_local_machine\\software\\a\\b"));
  EXPECT_FALSE(file.HasKey("HKEY_LOCAL_MACHINE\\Software\\A\\B\\C"));
  EXPECT_FALSE(file.HasKey("HKEY_LOCAL_MACHINE\\Software\\C\\D"));
  EXPECT_FALSE(file.HasKey("HKEY_LOCAL_MACHINE\\Software\\AB"));
  EXPECT_NE(file.FindValue("HKEY_LOCAL_MACHINE\\Software\\A\\B", "v"), nullptr);
  EXPECT_EQ(file.FindValue("HKEY_LOCAL_MACHINE\\Software\\A\\B", "w"), nullptr);
}

TEST(RegFile, RefusesWhatIsNotARegistryFile) {
  struct Case {
    const char* label;
    std::string text;
    const char* line;  // the line the error names
  } cases[] = {
      {"empty", "", "line 1"},
      {"other header", "REGEDIT5\n", "line 1"},
      {"value outside a key", kV4 + "\"v\"=\"1\"\n", "line 3"},
      {"unknown root", kV4 + "[HKEY_NOWHERE\\x]\n", "line 3"},
      {"empty key name", kV4 + "[HKEY_LOCAL_MACHINE\\a\\\\b]\n", "line 3"},
      {"unclosed key", kV4 + "[HKEY_LOCAL_MACHINE\\x\n", "line 3"},
      {"unclosed text", kV4 + kCeramic + "\"v\"=\"1\n", "line 4"},
      {"text after text", kV4 + kCeramic + "\"v\"=\"1\" x\n", "line 4"},
      {"no equals", kV4 + kCeramic + "\"v\" \"1\"\n", "line 4"},
      {"bad dword", kV4 + kCeramic + "\"v\"=dword:123456789\n", "line 4"},
      {"bad hex byte", kV4 + kCeramic + "\"v\"=hex:1g\n", "line 4"},
      {"bad hex type", kV4 + kCeramic + "\"v\"=hex(zz):00\n", "line 4"},
      {"unknown data", kV4 + kCeramic + "\"v\"=qword:1\n", "line 4"},
      {"stray line", kV4 + kCeramic + "Location=1\n", "line 4"},
  };
  for (const Case& c : cases) {
    RegFile file;
    Status s = RegFile::Parse(c.text, CodePage(), &file);
    EXPECT_EQ(s.code(), StatusCode::kCorrupt) << c.label;
    EXPECT_NE(s.message().find(c.line), std::string::npos) << c.label << ": " << s.message();
  }
}

// Texts come out as UTF-8 whatever the code page (a GBK system included,
// and characters GBK lacks), and the room they take is counted in UTF-16
// units with the terminator, as a wide buffer holds them.
TEST(RegFileRegistry, HandsOutUtf8TextCountedInWideUnits) {
  const std::string location = "产品 한국 😀 𠀀";  // 2 + 1 + 2 + 1 + 2 + 1 + 2 units
  RegFile file;
  ASSERT_TRUE(RegFile::Parse(Utf16File(kV5 + kCeramic + "\"Location\"=\"" + location +
                                       "\"\n\"n\"=dword:1\n"),
                             Gbk(), &file)
                  .ok());
  RegFileRegistry registry(std::move(file));
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(registry.OpenKey(RegistryRoot::kLocalMachine, "Software\\VARazodova\\Q", &key).code(),
            StatusCode::kNotFound);
  ASSERT_TRUE(registry.OpenKey(RegistryRoot::kLocalMachine, "Software\\VARazodova\\P\\CERAMIC", &key)
                  .ok());

  constexpr size_t kUnits = 11 + 1;  // the text and its terminator
  RegValue value;
  ASSERT_TRUE(key->QueryValue("Location", kUnits, &value).ok());
  EXPECT_EQ(value.type, kRegString);
  EXPECT_EQ(value.data, location);
  EXPECT_EQ(key->QueryValue("Location", kUnits - 1, &value).code(), StatusCode::kInvalidArgument);
  ASSERT_TRUE(key->QueryValue("n", 4, &value).ok());
  EXPECT_EQ(value.type, kRegDword);
  EXPECT_EQ(value.data, std::string("\1\0\0\0", 4));
  EXPECT_EQ(key->QueryValue("n", 3, &value).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(key->QueryValue("missing", kUnits, &value).code(), StatusCode::kNotFound);
}

}  // namespace
}  // namespace platform
