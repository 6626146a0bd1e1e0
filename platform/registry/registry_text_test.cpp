/*
 * Checks the registry text format one line form at a time, checks headers, comments and the root
 * key, and checks that a tree with awkward names and data types writes out and reads back to an
 * equal tree and the same text.
 */
#include "platform/registry/registry_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Lines a person may write under a key header, and what they give.
TEST(RegistryText, ReadsEachValueFormAndRejectsMalformedLines) {
  // Each case gives one value line, whether it should parse, and the type and bytes expected when
  // it does.
  struct Case {
    const char* line;
    bool ok;
    uint32_t type;
    std::string data;
  };
  const Case cases[] = {
      {"\"v\"=dword:0000001a", true, 4, std::string("\x1a\0\0\0", 4)},
      {"\"v\"=dword:FFFFFFFF", true, 4, "\xff\xff\xff\xff"},
      {"\"v\"=dword:1", true, 4, std::string("\x01\0\0\0", 4)},
      {"\"v\"=sz:\"a%22b%0a\"", true, 1, std::string("a\"b\n\0", 5)},
      {"\"v\"=sz:\"ゲーム\"", true, 1, std::string("\x83\x51\x81\x5B\x83\x80\0", 7)},
      {"\"v\"=expand_sz:\"%25PATH%25\"", true, 2, std::string("%PATH%\0", 7)},
      {"\"v\"=hex(3):00,ff,10", true, 3, std::string("\0\xff\x10", 3)},
      {"\"v\"=hex(0):", true, 0, ""},
      {"\"v\"=dword:123456789", false, 0, ""},  // wider than 32 bits
      {"\"v\"=dword:", false, 0, ""},
      {"\"v\"=sz:\"open", false, 0, ""},
      {"\"v\"=sz:\"x\" trailing", false, 0, ""},
      {"\"v\"=sz:\"bad%4\"", false, 0, ""},
      {"\"v\"=sz:\"\xff\xfe\"", false, 0, ""},  // not UTF-8
      {"\"v\"=hex(3):0,1", false, 0, ""},
      {"\"v\"=hex(3):00,", false, 0, ""},
      {"\"v\"=qword:1", false, 0, ""},
      {"\"v\"dword:1", false, 0, ""},
      {"v=dword:1", false, 0, ""},
  };
  for (const Case& c : cases) {
    // Each line sits under the header "[K]" with a CRLF end; it is then looked up as "k" and "V",
    // which relies on case-blind names.
    const RegistryParseResult result = parseRegistryText(std::string("[K]\n") + c.line + "\r\n");
    const RegistryValues* values = result.tree.find({"k"});
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(result.errors.empty(), c.ok) << c.line;
    if (!c.ok) {
      // A rejected line adds no value, but its key still exists.
      EXPECT_TRUE(values->empty()) << c.line;
      continue;
    }
    ASSERT_EQ(values->count("V"), 1u) << c.line;
    EXPECT_EQ(values->at("V"), (RegistryValue{c.type, c.data})) << c.line;
  }
}

TEST(RegistryText, HeadersCommentsAndTheRootKey) {
  const RegistryParseResult result = parseRegistryText(
      "; comment\n# another\n\n[]\n\"\"=sz:\"root default\"\n[A\\B%5cC]\n[A\\\\B]\n[unclosed\n\"lost\"=dword:1\n");
  // The empty part, the header not closed at the line's end, and the value that followed it.
  EXPECT_EQ(result.errors.size(), 3u);
  ASSERT_NE(result.tree.find({}), nullptr);
  EXPECT_EQ(result.tree.find({})->at("").data, std::string("root default\0", 13));
  EXPECT_NE(result.tree.find({"a"}), nullptr);  // parents exist
  // %5c inside a header is a backslash within the name, not a separator.
  ASSERT_NE(result.tree.find({"A", "B\\C"}), nullptr);
  EXPECT_TRUE(result.tree.find({"A", "B\\C"})->empty());
  EXPECT_EQ(result.tree.find({})->count("lost"), 0u);
}

TEST(RegistryText, WrittenTextReadsBackEqual) {
  RegistryTree tree;
  // Part names hold a backslash, a bracket, a percent sign, a newline and non-ASCII bytes, all of
  // which must be escaped.
  tree.create({"Software", "x\\y]%\n", "\x83\x5C\x80"});
  (*tree.find({"Software"}))["a\"b"] = {1, std::string("no terminator")};
  (*tree.find({"Software"}))["z"] = {4, std::string("\x01\x02", 2)};  // too short for dword:
  (*tree.find({"Software", "x\\y]%\n"}))["s"] = {2, std::string("two\0zeros\0", 10)};
  (*tree.find({}))[""] = {1, std::string("\0", 1)};
  const std::string text = formatRegistryText(tree, "HKEY_CURRENT_USER");
  const RegistryParseResult back = parseRegistryText(text);
  EXPECT_TRUE(back.errors.empty()) << text;
  EXPECT_TRUE(back.tree == tree) << text;
  // Formatting the parsed tree again gives identical text.
  EXPECT_EQ(formatRegistryText(back.tree, "HKEY_CURRENT_USER"), text);
}

}  // namespace
}  // namespace platform
