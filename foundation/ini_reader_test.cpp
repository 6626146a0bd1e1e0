#include "foundation/ini_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/kt_file.h"

namespace {

struct IniCase {
  const char* what;
  const char* text;
  const char* section;
  const char* key;
  const char* expected;  // null: not found, the default stays
};

// "設定" (90 DD 92 E8), "ー" (81 5B), "表" (95 5C), "ゾ" (83 5D), full-width "ＢＯＸ" and "ｂｏｘ".
const IniCase kCases[] = {
    {"equals sign", "[\x90\xDD\x92\xE8]\nName=GAME\n", "\x90\xDD\x92\xE8", "name", "GAME"},
    {"tab", "[S]\nName\tGAME\n", "S", "Name", "GAME"},
    {"tab, equals, tab", "[S]\nName\t=\tGAME\n", "s", "NAME", "GAME"},
    {"run of separators after the key", "[S]\nk==v\nj\t= =\t w\n", "S", "j", "w"},
    {"value after ==", "[S]\nk==v\n", "S", "k", "v"},
    {"spaces belong to the key", "[S]\nName =x\n", "S", "Name", nullptr},
    {"the key with its space", "[S]\nName =x\n", "S", "Name ", "x"},
    {"inner and trailing spaces kept", "[S]\ntitle=My  game  \n", "S", "title", "My  game  "},
    {"a tab ends the value", "[S]\nk=a b\tcomment\n", "S", "k", "a b"},
    {"line feed escape", "[S]\ntext=a\\nb\n", "S", "text", "a\nb"},
    {"tab escape ends the value", "[S]\ntext=a\\tb\n", "S", "text", "a"},
    {"other escapes stay", "[S]\ntext=C:\\dir\\x\n", "S", "text", "C:\\dir\\x"},
    {"a trail byte 5C is no escape", "[S]\ntext=\x95\x5Cn\n", "S", "text", "\x95\x5Cn"},
    {"CR LF line ends", "[A]\r\nk=v\r\n", "A", "k", "v"},
    {"leading tabs skipped", "[S]\n\t\tk=v\n", "S", "k", "v"},
    {"leading spaces are part of the key", "[S]\n  k=v\n", "S", "k", nullptr},
    {"a line of tabs", "[S]\n\t\t\nk=v\n", "S", "k", "v"},
    {"no separator", "[S]\nk v\n", "S", "k v", nullptr},
    {"empty key", "[S]\n=v\n", "S", "", nullptr},
    {"keys before the first header", "Name=TOP\n[A]\nx=1\n", "B", "Name", "TOP"},
    {"other section skipped", "[A]\nk=a\n[B]\nk=b\n", "B", "k", "b"},
    {"missing section", "[A]\nk=a\n", "B", "k", nullptr},
    {"missing key", "[A]\nk=a\n", "A", "j", nullptr},
    {"header without ]", "[BOX1\nw=5\n", "BOX", "w", "5"},
    {"header without ] is not its full name", "[BOX1\nw=5\n", "BOX1", "w", nullptr},
    {"section named twice", "[A]\nk=\n[B]\nk=b\n[A]\nk=second\n", "A", "k", "second"},
    {"first match wins", "[A]\nk=first\n[B]\n[A]\nk=second\n", "A", "k", "first"},
    {"empty value, later value", "[A]\nk=\nk=later\n", "A", "k", "later"},
    {"comment line", "[S]\n'Name=X\nName=Y\n", "S", "Name", "Y"},
    {"comment only", "[S]\n'Name=X\n", "S", "Name", nullptr},
    {"a [ inside a value starts a header", "[A]\nv=x[B]\nk=from the jump\n[C]\n", "B", "k", "from the jump"},
    {"a trail byte 5B is no [", "[A]\nv=\x81\x5B" "B]\nk=wrong\n[B]\nk=right\n", "B", "k", "right"},
    {"a trail byte 5D is no ]", "[\x83\x5D]\nk=v\n", "\x83\x5D", "k", "v"},
    {"full-width letters without case", "[\x82\x61\x82\x6E\x82\x77]\nk=v\n", "\x82\x82\x82\x8F\x82\x98", "K", "v"},
    {"nothing but line breaks", "\r\n\r\n", "S", "k", nullptr},
    {"empty text", "", "S", "k", nullptr},
    {"last line without line break", "[S]\nk=end", "S", "k", "end"},
};

TEST(IniReader, ParsesTheDialect) {
  for (const IniCase& c : kCases) {
    KTString text(c.text, -1);
    KTString out("DEF", -1);
    const bool found = parseIniText(c.section, c.key, out, text);
    EXPECT_EQ(found, c.expected != nullptr) << c.what;
    EXPECT_EQ(std::string(out.view()), c.expected ? c.expected : "DEF") << c.what;
  }
}

// Every lookup reads the file again: a change between two lookups is seen.
TEST(IniReader, ReadsTheFileForEveryLookup) {
  const char* tmp = std::getenv("KT_TEST_TMP");
  const auto dir = std::filesystem::path(tmp ? tmp : "/tmp") / "ini_reader";
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::ofstream("game.ini", std::ios::binary) << "[\x90\xDD\x92\xE8]\r\nName=GAME\r\n";

  KTString name("DEFAULT", -1);
  EXPECT_TRUE(readIniString("\x90\xDD\x92\xE8", "Name", name, "GAME.INI"));  // names without case
  EXPECT_STREQ(name.text(), "GAME");
  std::ofstream("game.ini", std::ios::binary) << "[\x90\xDD\x92\xE8]\r\nName=OTHER\r\n";
  EXPECT_TRUE(readIniString("\x90\xDD\x92\xE8", "Name", name, "game.ini"));
  EXPECT_STREQ(name.text(), "OTHER");

  // A file that cannot be opened (quietly, as the player runs) leaves the default.
  const int32_t quiet = skipFileOpenErrors.exchange(1);
  KTString title("DEFAULT", -1);
  EXPECT_FALSE(readIniString("\x90\xDD\x92\xE8", "title", title, "missing.ini"));
  EXPECT_FALSE(readIniString("\x90\xDD\x92\xE8", "title", title, "game.ini"));
  EXPECT_STREQ(title.text(), "DEFAULT");
  skipFileOpenErrors = quiet;
  std::filesystem::current_path(previous);
}

}  // namespace
