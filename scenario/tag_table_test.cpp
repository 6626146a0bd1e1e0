#include "scenario/tag_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

// Each tag of the table, found by its name in any case, gives its own code, and no two names
// share one, so a code read from a saved script names one tag. (The directive table is used,
// and tested, by the preprocessor.)
TEST(TagTable, EveryTagIsFoundByItsNameInAnyCaseAndOwnsItsCode) {
  std::set<int32_t> codes;
  for (const TagTableRow& row : tagTable) {
    if (!row.name) continue;
    std::string lower(row.name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(findTagCode(row.name), row.code) << row.name;
    EXPECT_EQ(findTagCode(lower), row.code) << lower;
    EXPECT_NE(row.code, kTagNone) << row.name;
    EXPECT_NE(row.code, kTagText) << row.name << ": text runs have no tag name";
    EXPECT_TRUE(codes.insert(row.code).second) << row.name;
  }
}

// The tags the text renderer interprets inside a message are exactly the text class that the
// backlog keeps, besides the text runs themselves.
TEST(TagTable, TheInlineTagsAreTheTextClass) {
  for (const TagTableRow& row : tagTable) {
    if (!row.name) continue;
    int32_t inlineOnly = 1;
    const bool inMessages = lookupTag(row.name, inlineOnly) == row.code;
    EXPECT_EQ(inMessages, isTextClassCode(row.code)) << row.name;
  }
  EXPECT_TRUE(isTextClassCode(kTagText));
  EXPECT_FALSE(isTextClassCode(kTagNone));
}

TEST(TagTable, LookupTag) {
  struct Case {
    const char* name;
    int32_t inlineIn;
    int32_t code;
    int32_t inlineOut;
  };
  const Case cases[] = {
      {"k", 1, kTagK, 1},
      {"/font", 0, kTagFontEnd, 1},
      {"bgm", 0, kTagBgm, 0},
      {"BGM", 1, 0, 1},  // not an inline tag: no match, the flag stays
      {"Asynchronous", 0, kTagAsynchronous, 0},
      {"", 0, 0, 0},
      {"FONTX", 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t flag = c.inlineIn;
    EXPECT_EQ(lookupTag(c.name, flag), c.code) << c.name;
    EXPECT_EQ(flag, c.inlineOut) << c.name;
  }
  EXPECT_EQ(findTagCode("marker"), kTagMarker);
  EXPECT_EQ(findTagCode("MARK"), kTagNone);
}

TEST(TagAttribute, ReaderOfTheTagHandlers) {
  struct Case {
    const char* name;
    const char* tag;
    const char* attribute;
    const char* expected;  // out starts as "keep"; "default" when absent
  };
  const Case cases[] = {
      {"quoted value", "<BGM src=\"bgm01\" time=\"5\">", "src", "bgm01"},
      {"last attribute", "<BGM src=\"bgm01\" time=\"5\">", "time", "5"},
      {"a value of one character", "<BGM src=\"a\">", "src", "a"},
      {"names ignore case", "<BGM SRC=\"x\">", "src", "x"},
      {"absent", "<BGM src=\"x\">", "time", "default"},
      {"present but empty leaves out", "<BGM src=\"\">", "src", "keep"},
      {"without = leaves out", "<BGM src>", "src", "keep"},
      {"zoomtype before zoom answers for zoom", "<BUSTUP zoomtype=\"1\" zoom=\"50\">", "zoom", "1"},
      {"zoom first", "<BUSTUP zoom=\"50\" zoomtype=\"1\">", "zoom", "50"},
      {"zoom first, then zoomtype", "<BUSTUP zoom=\"50\" zoomtype=\"1\">", "zoomtype", "1"},
      {"an unquoted value runs to the tag's last quote", "<WAIT time=100 keyskip=\"yes\">", "time",
       "100 keyskip=\"yes"},
      {"an unquoted last value", "<WAIT time=100>", "time", "100"},
      {"over a line break", "<BGM\r src=\"x\"\r time=\"2\">", "time", "2"},
      {"a blank after =", "<BGM src= \"x\">", "src", "x"},
      {"a > inside quotes", "<CHOICE text=\"a>b\" href=\"c\">", "text", "a>b"},
      {"a double-byte value", "<T href=\"\x83\x5C\">", "href", "\x83\x5C"},
      {"the tag name itself is no attribute", "<BGM>", "BGM", "default"},
  };
  for (const Case& c : cases) {
    KTString out("keep", -1);
    getTagAttribute(KTString(c.tag, -1), c.attribute, out, "default");
    EXPECT_EQ(std::string(out.view()), c.expected) << c.name;
  }
  KTString out("keep", -1);
  getTagAttribute(KTString("<BGM>", -1), "src", out, nullptr);
  EXPECT_TRUE(out.isEmpty()) << "a null default empties out";
}

}  // namespace
