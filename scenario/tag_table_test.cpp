#include "scenario/tag_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(TagTable, CodesAreUniqueAndTheTablesEndWithTheirEndRows) {
  std::set<int32_t> codes;
  for (size_t i = 0; i + 1 < tagTable.size(); ++i) {
    ASSERT_NE(tagTable[i].name, nullptr) << i;
    EXPECT_TRUE(codes.insert(tagTable[i].code).second) << tagTable[i].name;
  }
  EXPECT_EQ(tagTable.back().name, nullptr);
  EXPECT_EQ(tagTable.back().code, 0xFFFF);
  EXPECT_EQ(directiveTable.back().name, nullptr);
  EXPECT_STREQ(directiveTable[0].name, "INCLUDE");
  EXPECT_STREQ(directiveTable[3].name, "!");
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

TEST(TagTable, TextClassCodes) {
  for (int32_t code : {int32_t{kTagText}, int32_t{kTagK}, int32_t{kTagFont}, int32_t{kTagTEnd}, int32_t{kTagP}}) {
    EXPECT_TRUE(isTextClassCode(code)) << code;
  }
  for (int32_t code : {int32_t{kTagBox}, int32_t{kTagWait}, int32_t{kTagImg}, int32_t{kTagNone}}) {
    EXPECT_FALSE(isTextClassCode(code)) << code;
  }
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
