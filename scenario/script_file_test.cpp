/*
 * Exercises ScriptFile through its public methods: tokenizing, the preprocessor passes (comments,
 * DEFINE, MACRO, INCLUDE with its cycle, count and folder rules), marker search, text-token
 * search, the slot-file block and the attribute reader. Most tests go through loadText, which
 * writes the text to one fixed script file and loads it, or preprocessed, which runs only the
 * preprocessor on a string with no file involved. Expected results are tables of cases checked in
 * a loop, with each case's name attached to its failure message. One ScriptFile is reused across
 * the loads of a test, so later steps see the name, records and index that earlier steps left.
 */
#include "scenario/script_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/files/file_info.h"
#include "scenario/tag_table.h"
#include "scenario/testing/script_test_support.h"

namespace {

// Short alias so the rows of expected records stay on one line.
constexpr int32_t T = kTagText;

class ScriptFileTest : public ScriptFolderTest {
 protected:
  // Loads text as the script "Script\t.txt".
  std::vector<Tok> loadText(const std::string& text) {
    // Every call overwrites the same file, so each case starts from a fresh load at index 0 rather
    // than reusing the previous case's records.
    write("Script/t.txt", text);
    script_.load(kt("Script\\t.txt"));
    return tokensOf(script_);
  }

  // Only the preprocessor runs here, so results show raw text with CR line ends and no records.
  std::string preprocessed(const std::string& text) {
    KTString s = kt(text);
    script_.preprocess(s);
    return std::string(s.view());
  }

  struct PreprocessCase {
    const char* name;
    std::string text;
    std::string result;
  };
  void checkPreprocessed(const std::vector<PreprocessCase>& cases) {
    // EXPECT rather than ASSERT, so a failing case does not hide the cases after it.
    for (const PreprocessCase& c : cases) EXPECT_EQ(preprocessed(c.text), c.result) << c.name;
  }

  ScriptFile script_;
};

TEST_F(ScriptFileTest, TextAndInlineTags) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Tok> tokens;
  };
  // CRLF becomes a single CR in text records, and a tag's record keeps its exact spelling from "<"
  // to the character that ended it.
  const Case cases[] = {
      {"an inline tag splits a line; the tab after the break is dropped",
       "Yes<K>\r\n\tNo",
       {{T, "Yes"}, {kTagK, "<K>"}, {T, "\r"}, {T, "No"}}},
      {"lines of one message stay one token with their breaks",
       "line one\r\nline two\n\r\n<BGM src=\"a\">\r\n\r\n<SE>\r\n",
       {{T, "line one\rline two\r\r"}, {kTagBgm, "<BGM src=\"a\">"}, {kTagSe, "<SE>"}}},
      {"a page end after an inline tag is a token of two breaks",
       "a<K>\r\n\t\r\nb<P>",
       {{T, "a"}, {kTagK, "<K>"}, {T, "\r\r"}, {T, "b"}, {kTagP, "<P>"}}},
      {"style tags inside a message",
       "<B>bold</B> and <FONT size=\"20\">big</FONT>",
       {{kTagB, "<B>"},
        {T, "bold"},
        {kTagBEnd, "</B>"},
        {T, " and "},
        {kTagFont, "<FONT size=\"20\">"},
        {T, "big"},
        {kTagFontEnd, "</FONT>"}}},
      {"tabs and stray > where a token begins are ignored", "\t>\tabc>def", {{T, "abc>def"}}},
      {"tag names ignore case and keep their spelling", "<bgm src=\"x\"><Wait>",
       {{kTagBgm, "<bgm src=\"x\">"}, {kTagWait, "<Wait>"}}},
      {"unknown tags are dropped", "<FOO a=\"1\">x<BGMX>y", {{T, "x"}, {T, "y"}}},
      {"a name must be followed by a blank or >", "<K2>z", {{T, "z"}}},
      {"a > inside quotes does not end the tag",
       "<CHOICE text=\"a>b\" href=\"c\">z",
       {{kTagChoice, "<CHOICE text=\"a>b\" href=\"c\">"}, {T, "z"}}},
      {"a tag over several lines keeps its line breaks",
       "<BUSTUP name=\"a\"\r\n face=\"b\"\r\n>x",
       {{kTagBustup, "<BUSTUP name=\"a\"\r face=\"b\"\r>"}, {T, "x"}}},
      {"an unclosed quote ends the tag at the line break",
       "<BGM src=\"a\r\nNext",
       {{kTagBgm, "<BGM src=\"a\r"}, {T, "Next"}}},
      {"an unclosed tag at the end takes the rest", "x<BGM src=\"a", {{T, "x"}, {kTagBgm, "<BGM src=\"a"}}},
      {"double-byte text", "\x82\xa0\x82\xa2<K>", {{T, "\x82\xa0\x82\xa2"}, {kTagK, "<K>"}}},
  };
  // Unknown tags leave no record, so "x<FOO>y" yields two text records and no tag record.
  for (const Case& c : cases) EXPECT_EQ(loadText(c.text), c.tokens) << c.name;
}

TEST_F(ScriptFileTest, LineBreaksBetweenTagsAreIgnoredUntilTextFlows) {
  // Before any text has flowed, breaks between tags are dropped. After "Hello" they become records
  // of their own: one break between K and WAIT gives "\r", and two between WAIT and SE give
  // "\r\r".
  EXPECT_EQ(loadText("<BGM>\r\n\r\n<SE>\r\nHello\r\n<K>\r\n<WAIT>\r\n\r\n<SE>"),
            (std::vector<Tok>{{kTagBgm, "<BGM>"},
                              {kTagSe, "<SE>"},
                              {T, "Hello\r"},
                              {kTagK, "<K>"},
                              {T, "\r"},
                              {kTagWait, "<WAIT>"},
                              {T, "\r\r"},
                              {kTagSe, "<SE>"}}));
}

TEST_F(ScriptFileTest, CommentsAreRemoved) {
  // A "//" cuts the line even inside a quoted value. A comment tag ends at its matching ">"
  // counting nested tags, or at its first line break. An unterminated outer "<!" stays as text
  // while the complete inner one is removed.
  checkPreprocessed({
      {"behind text the line break stays", "text // note\r\nnext", "text \rnext"},
      {"a whole-line comment takes its line breaks", "a\r\n// note\r\n\r\nb", "a\rb"},
      {"at the very start of the text", "//c\r\n\r\nA", "A"},
      {"to the end of the text", "a//b", "a"},
      {"inside a quoted value", "<BGM src=\"http://x\">y\r\nz", "<BGM src=\"http:\rz"},
      {"a comment tag", "a<!-- note -->b", "ab"},
      {"nested tags in a comment tag", "a<! <B>x</B> >b", "ab"},
      {"a comment tag without its end is skipped", "<!<! a>b", "<!b"},
      {"a comment tag over two lines loses only its first line", "<! a\r\nb>c\r\n", "b>c\r"},
  });
}

TEST_F(ScriptFileTest, DefinesReplaceEverywhere) {
  // A DEFINE applies to the whole text, before and after the directive itself. In the
  // shorter-replacement case, "AAAAAAAA" becomes "BB" and the later C-to-D directive still runs,
  // giving "BBD". In the double-byte case, the pair \x83\x5C is one character, so only the lone
  // backslash behind it is replaced.
  checkPreprocessed({
      {"before and after the directive", "Hi <DEFINE src=\"Hi\" dest=\"Bye\">\r\nHi", "Bye Bye"},
      {"inside a comment tag", "<! <DEFINE src=\"Hello\" dest=\"Bye\"> >Hello", "Bye"},
      {"behind //", "a // <DEFINE src=\"a\" dest=\"b\">", "b "},
      {"a directive takes the line breaks behind it", "// <DEFINE src=\"a\" dest=\"b\">\r\n\r\na\r\nc", "c"},
      {"an empty dest changes nothing", "<DEFINE src=\"a\" dest=\"\">a", "a"},
      {"upper-case attribute names", "<DEFINE SRC=\"a\" DEST=\"b\">a", "b"},
      // The second directive lies behind text that the first one shortens.
      {"a shorter replacement skips no later directive",
       "AAAAAAAA<DEFINE src=\"AAAA\" dest=\"B\"><DEFINE src=\"C\" dest=\"D\">C", "BBD"},
      {"a longer replacement",
       "x<DEFINE src=\"x\" dest=\"xxxxxxxxxxxxxxxx\"><DEFINE src=\"y\" dest=\"z\">y",
       "xxxxxxxxxxxxxxxxz"},
      {"replacement inside the attributes of later directives",
       "<DEFINE src=\"NAME\" dest=\"SAY\"><MACRO name=\"NAME\">[v]</MACRO><SAY v=\"1\">", "[1]"},
      {"double-byte aware", "\x83\x5C\\<DEFINE src=\"\\\" dest=\"/\">", "\x83\x5C/"},
  });
}

TEST_F(ScriptFileTest, Macros) {
  // The use before the definition is not expanded and is then dropped as an unknown tag. Breaks
  // right behind the MACRO and /MACRO tags are removed. The second copy's trailing break survives
  // as a "\r" record because text has flowed by then.
  EXPECT_EQ(loadText("<SAY VAL=\"early\">"
                     "<MACRO name=\"SAY\">\r\n<VOICE src=\"VAL\"><K>\r\n</MACRO>\r\n"
                     "<SAY VAL=\"v1\">Hi<SAY VAL=\"v2\">"),
            (std::vector<Tok>{{kTagVoice, "<VOICE src=\"v1\">"},
                              {kTagK, "<K>"},
                              {T, "Hi"},
                              {kTagVoice, "<VOICE src=\"v2\">"},
                              {kTagK, "<K>"},
                              {T, "\r"}}));

  // Each word of the body equal to a parameter name is replaced by the use's attribute value. A
  // parameter with no matching attribute stays as written, and one given without "=" becomes
  // empty.
  checkPreprocessed({
      {"without a blank the macro's name is the parameter", "<MACRO name=\"M\">(M)</MACRO><M>", "()"},
      {"without = the value is empty", "<MACRO name=\"M\">(p)</MACRO><M p>", "()"},
      {"a use without > takes the rest", "<MACRO name=\"M\">(p)</MACRO>x<M p=\"1\"", "x(1)"},
      {"an absent attribute gives an empty value", "<MACRO name=\"M\">(p)</MACRO><M q=\"1\">", "(p)"},
      {"a copy ending in < may begin the next use", "<MACRO name=\"M\">[<</MACRO><M>M>", "[[<"},
      {"a body is not searched for its own uses", "<MACRO name=\"M\"><M v=\"v\"></MACRO><M v=\"1\">",
       "<M 1=\"1\">"},
      {"longer names that begin with the macro's are uses", "<MACRO name=\"M\">(v)</MACRO><MX v=\"2\">", "(2)"},
      {"without </MACRO> the definition takes the rest", "a<MACRO name=\"M\">x<M v=\"1\">", "a"},
      // An empty name makes every "<" a use.
      {"every tag is a use of a macro without a name", "<MACRO>x</MACRO>a<K>b<P\r\n>c", "axbxc"},
      {"a copy's last < with no text behind it is no further use", "<MACRO>[<</MACRO><K>", "[<"},
  });
}

TEST_F(ScriptFileTest, IncludesComeFirstAndAreSearchedAgain) {
  // INCLUDE runs before DEFINE and MACRO, and included text is searched again. The nested more.txt
  // is pulled in too, and WHO inside its macro body becomes Alice in the expansion.
  write("Script/defs.txt", "<DEFINE src=\"WHO\" dest=\"Alice\">\n<INCLUDE src=\"more.txt\">");
  write("Script/more.txt", "<MACRO name=\"HELLO\">Hello, WHO.</MACRO>");
  EXPECT_EQ(loadText("<INCLUDE src=\"defs.txt\">\r\n<HELLO>\r\n<K>"),
            (std::vector<Tok>{{T, "Hello, Alice."}, {kTagK, "<K>"}}));
}

TEST_F(ScriptFileTest, IncludeCyclesAreCutOff) {
  // t.txt includes a.txt, which includes b.txt, which includes a.txt and t.txt again.
  write("Script/a.txt", "[a]<INCLUDE src=\"b.txt\">[/a]");
  // T.TXT names t.txt itself: a file already on the include chain is skipped, and names are
  // compared without regard to case.
  write("Script/b.txt", "[b]<INCLUDE src=\"a.txt\"><INCLUDE src=\"T.TXT\">[/b]");
  // Trace: a gives "[a]", then b gives "[b]"; b's includes of a and t are on the chain and vanish,
  // giving "[b][/b][/a]". The second part runs the same way from b. missing.txt inserts nothing
  // and raises no error.
  EXPECT_EQ(loadText("<INCLUDE src=\"a.txt\">|<INCLUDE src=\"b.txt\">|<INCLUDE src=\"missing.txt\">"),
            (std::vector<Tok>{{T, "[a][b][/b][/a]|[b][a][/a][/b]|"}}));

  write("Script/self.txt", "x<INCLUDE src=\"self.txt\">\r\n");
  script_.load(kt("Script\\self.txt"));
  EXPECT_EQ(tokensOf(script_), (std::vector<Tok>{{T, "x"}}));
}

// Files that include each other over and over multiply their inclusions while the text stays
// small: past the limit the script is refused as one that grew too large, at once.
TEST_F(ScriptFileTest, InclusionsPastTheLimitAreRefused) {
  // Builds a text of n INCLUDE directives of the same file.
  const auto includes = [](int n, const std::string& name) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "<INCLUDE src=\"" + name + "\">";
    return text;
  };
  write("Script/leaf.txt", "x");
  write("Script/30.txt", includes(30, "leaf.txt"));
  write("Script/34.txt", includes(34, "leaf.txt"));

  // 30 + 30 x 30 inclusions; 34 + 34 x 34 is past the limit.
  EXPECT_EQ(loadText(includes(30, "30.txt")), (std::vector<Tok>{{T, std::string(900, 'x')}}));
  // 34 + 34 x 34 = 1190 inclusions pass kMaxIncludes (1024), while 30 + 30 x 30 = 930 stay under
  // it. The failure is an exception, not an empty script.
  EXPECT_THROW(loadText(includes(34, "34.txt")), KTErrorException);
  // The count starts again with every load.
  EXPECT_EQ(loadText(includes(30, "30.txt")).size(), 1u);
}

TEST_F(ScriptFileTest, IncludesStayInTheGameFolder) {
  write("up.txt", "[up]");
  write("Script/in.txt", "[in]");
  // This file lies above the game folder, one level over the current directory.
  const std::filesystem::path outside = std::filesystem::current_path().parent_path() / "outside_include.txt";
  write(outside.string(), "[outside]");
  const std::string absolute = platform::currentDirectory() + "\\Script\\in.txt";
  const auto tokens = loadText("<INCLUDE src=\"..\\up.txt\">|<INCLUDE src=\".\\sub\\..\\in.txt\">|"
                               "<INCLUDE src=\"..\\..\\outside_include.txt\">|<INCLUDE src=\"" + absolute + "\">|"
                               "<INCLUDE src=\"\\Script\\in.txt\">");
  // The outside file is removed before the check, so a failed expectation leaves no stray file
  // behind.
  std::filesystem::remove(outside);
  EXPECT_EQ(tokens, (std::vector<Tok>{{T, "[up]|[in]|||"}}));
}

TEST_F(ScriptFileTest, LabelsAndMarkers) {
  // Records are: s, #x, a, x, b, #y, c, #y, d, #z, ten in all, with each MARKER at an odd index.
  write("Script/m.txt",
        "s<MARKER name=\"#x\">a<MARKER name=\"x\">b<MARKER name=\"#y\">c<MARKER name=\"#y\">d<MARKER NAME=\"#z\">");
  script_.load(kt("Script\\m.txt#x"));
  EXPECT_EQ(script_.currentIndex(), 1u);
  EXPECT_EQ(script_.tokens().size(), 10u);

  // With no file part, the records and name stay and only the index moves, here to 7, the second
  // "#y".
  script_.load(kt("#y"));  // a label alone keeps the tokens and only moves
  EXPECT_EQ(script_.currentIndex(), 7u) << "the last of two markers wins";
  EXPECT_EQ(std::string(script_.name().view()), "Script\\m.txt");

  script_.load(kt("#z"));
  EXPECT_EQ(script_.currentIndex(), 9u) << "upper-case attribute name";

  // A label that is not found on a fresh load leaves index 0 and is reported through missingLabel.
  script_.load(kt("Script\\m.txt#missing"));
  EXPECT_EQ(script_.currentIndex(), 0u);
  EXPECT_EQ(std::string(script_.missingLabel().view()), "#missing");
  script_.setCurrentIndex(4);
  script_.load(kt("#gone"));
  EXPECT_EQ(script_.currentIndex(), 4u) << "a label not found leaves the index";
  EXPECT_EQ(std::string(script_.missingLabel().view()), "#gone");
  script_.load(kt("#y"));
  EXPECT_EQ(std::string(script_.missingLabel().view()), "") << "a label found is no missing one";

  script_.load(kt("Script\\m.txt#x"));
  script_.setCurrentIndex(3);
  script_.load(kt("Script\\m.txt"));
  EXPECT_EQ(script_.currentIndex(), 0u) << "a fresh load starts at the top";

  // A marker whose name lacks the "#" is not a target of "#x".
  write("Script/n.txt", "a<MARKER name=\"x\">");
  script_.load(kt("Script\\n.txt#x"));
  EXPECT_EQ(script_.currentIndex(), 0u);
}

TEST_F(ScriptFileTest, LoadingMissingFilesAndFolders) {
  loadText("a<K>");
  ASSERT_EQ(script_.tokens().size(), 2u);
  // A target ending in a backslash loads nothing, so the earlier two records remain.
  script_.load(kt("Script\\"));
  EXPECT_EQ(script_.tokens().size(), 2u) << "a folder loads nothing";

  // An unopenable file clears the records and flags but still takes the new name; the label is not
  // searched.
  script_.load(kt("Script\\missing.txt#x"));
  EXPECT_TRUE(script_.tokens().empty());
  EXPECT_TRUE(script_.readFlags().empty());
  EXPECT_EQ(std::string(script_.name().view()), "Script\\missing.txt");
}

TEST_F(ScriptFileTest, ReadFlagsStartUnreadOnePerToken) {
  // FOO is dropped, so four records get four zero flags.
  loadText("a<K>b<FOO>c");
  EXPECT_EQ(script_.readFlags(), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(ScriptFileTest, ScriptsThatGrowWithoutBoundAreRefused) {
  // Each DEFINE doubles the text.
  std::string text = "xx";
  // Each directive doubles the count of x, so the text passes the 8 MiB limit after about 23
  // directives, well before the fortieth.
  for (int i = 0; i < 40; ++i) text += "<DEFINE src=\"x\" dest=\"xx\">";
  KTString s = kt(text);
  EXPECT_THROW(script_.preprocess(s), KTErrorException);
}

TEST_F(ScriptFileTest, FindTextTokenSearchesTextClassTokensInRange) {
  loadText("Hello<K><BGM src=\"hello\">hello<P>");
  // Tokens: Hello, K, BGM, hello, P.
  EXPECT_TRUE(script_.findTextToken(1, 5, kt("HELLO")));
  EXPECT_EQ(script_.currentIndex(), 3u);
  // K's record counts as text-class and is compared by its whole tag text, "<K>".
  EXPECT_TRUE(script_.findTextToken(0, 5, kt("<k>")));
  EXPECT_EQ(script_.currentIndex(), 1u);
  EXPECT_FALSE(script_.findTextToken(0, 5, kt("<BGM src=\"hello\">"))) << "not a text-class token";
  // Index 4 holds P, so nothing matches, and the index stays at the earlier hit, 1.
  EXPECT_FALSE(script_.findTextToken(4, 99, kt("hello")));
  EXPECT_EQ(script_.currentIndex(), 1u);
}

TEST_F(ScriptFileTest, SaveBlockAndRestore) {
  write("Script/s.txt", "a<K>b<K>c<K>");
  script_.load(kt("Script\\s.txt"));
  script_.setCurrentIndex(5);
  // Flags are shortened so that save can be seen padding them back to one per record.
  script_.readFlags().resize(2);
  {
    KTFile out;
    ASSERT_TRUE(out.open(kt("slot.dat"), 1));
    script_.save(out);
  }
  EXPECT_EQ(script_.readFlags().size(), 6u) << "flags padded to the token count";
  std::ifstream in("slot.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The block is a 4-byte little-endian length (12), the 12 name bytes, then the 4-byte index 5,
  // for 20 bytes in all.
  EXPECT_EQ(bytes, std::string("\x0C\0\0\0Script\\s.txt\x05\0\0\0", 20));

  ScriptFile other;
  KTFile back;
  ASSERT_TRUE(back.open(kt("slot.dat"), 0));
  other.restore(back);
  EXPECT_EQ(std::string(other.name().view()), "Script\\s.txt");
  EXPECT_EQ(other.tokens().size(), 6u);
  // The saved index 5 comes back as 4, one step back.
  EXPECT_EQ(other.currentIndex(), 4u) << "the last executed token runs again";

  // The script that is loaded keeps its records without reading its file again; its flags
  // start unread, as a fresh read gives them.
  other.readFlags().assign(9, 1);
  std::filesystem::remove("Script/s.txt");
  // The file is gone, so keeping six records proves the already-loaded script is not read again.
  // Index 2 steps back to 1.
  other.restore(kt("Script\\s.txt"), 2);
  EXPECT_EQ(other.tokens().size(), 6u);
  EXPECT_EQ(other.readFlags(), std::vector<int32_t>(6, 0));
  EXPECT_EQ(other.currentIndex(), 1u);
  // Another script is read: here it is missing, so nothing is left of the old one.
  other.restore(kt("Script\\t.txt"), 0);
  EXPECT_TRUE(other.tokens().empty());
  EXPECT_EQ(std::string(other.name().view()), "Script\\t.txt");
}

TEST_F(ScriptFileTest, RestoreRefusesADamagedBlock) {
  // The length word claims 65535 name bytes, but only six follow.
  write("short.dat", std::string("\xFF\xFF\0\0Script", 10));
  KTFile in;
  ASSERT_TRUE(in.open(kt("short.dat"), 0));
  EXPECT_THROW(script_.restore(in), KTErrorException);

  // The name "x" is complete, but only one byte is left where the 4-byte index belongs.
  write("noindex.dat", std::string("\x01\0\0\0x\x02", 6));
  KTFile in2;
  ASSERT_TRUE(in2.open(kt("noindex.dat"), 0));
  EXPECT_THROW(script_.restore(in2), KTErrorException);
}

TEST(ScriptTagAttribute, DirectiveAndLabelReader) {
  struct Case {
    const char* tag;
    const char* name;
    const char* expected;
  };
  // Only all-lower or all-upper attribute names are found. The first match in the text wins, a
  // quoted empty value is returned empty, and a missing attribute gives the default.
  const Case cases[] = {
      {"<MARKER name=\"#a\">", "name", "#a"},
      {"<MARKER NAME=\"#a\">", "name", "#a"},
      {"<MARKER Name=\"#a\">", "name", "default"},  // mixed case is not looked for
      {"INCLUDE src=\"a.txt\" dest=\"b\"", "src", "a.txt"},
      {"INCLUDE src=\"a.txt\" dest=\"b\"", "dest", "b"},
      {"DEFINE SRC=\"x\" src=\"y\"", "src", "x"},  // the earlier match wins
      {"DEFINE src=\"\" dest=\"b\"", "src", ""},
      {"DEFINE src=a.txt", "src", "a.txt"},
      {"<MARKER name=#a>", "name", "#a"},
      {"<MARKER label=\"q\">", "name", "default"},
  };
  for (const Case& c : cases) {
    KTString out;
    ScriptFile::tagAttribute(c.name, KTString(c.tag, -1), out, "default");
    EXPECT_EQ(std::string(out.view()), c.expected) << c.tag << " / " << c.name;
  }
}

}  // namespace
