#include "platform/text/cp932.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace platform::cp932 {
namespace {

// "表" is 95 5C: its trail byte is a backslash.
constexpr char kHyo[] = "\x95\x5C";

std::vector<size_t> walkForward(const char* text) {
  std::vector<size_t> starts;
  for (const char* p = text; *p; p = nextChar(p)) starts.push_back(p - text);
  return starts;
}

std::vector<size_t> walkBackward(const char* text) {
  std::vector<size_t> starts;
  const char* end = text + std::char_traits<char>::length(text);
  for (const char* p = end; p != text;) {
    p = previousChar(text, p);
    starts.push_back(p - text);
  }
  std::reverse(starts.begin(), starts.end());
  return starts;
}

TEST(Cp932Walk, ForwardAndBackwardAgreeOnCharacterStarts) {
  struct Case {
    const char* text;
    std::vector<size_t> starts;
  };
  const Case cases[] = {
      {"abc", {0, 1, 2}},
      {"a\x95\x5C\\", {0, 1, 3}},           // a表\ : the 5C inside 表 is no separator
      {"\x95\x5C\x95\x5C", {0, 2}},         // 表表
      {"\xB1\x95\x5C", {0, 1}},             // ｱ表 : half-width kana is single-byte
      {"\x81\x81\x81\x81\x81", {0, 2, 4}},  // lead bytes as trail bytes; the last stands alone
      {"\x82\xA0x", {0, 2}},                // あx
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walkForward(c.text), c.starts) << c.text;
    EXPECT_EQ(walkBackward(c.text), c.starts) << c.text;
    EXPECT_EQ(charCount(c.text, std::char_traits<char>::length(c.text)), c.starts.size());
  }
}

TEST(Cp932Walk, StopsAtTheTerminatorEvenAfterALeadByte) {
  const char text[] = "\x82";
  EXPECT_EQ(nextChar(text), text + 1);
  EXPECT_EQ(nextChar(text + 1), text + 1);
  EXPECT_EQ(previousChar(text, text), text);
  // previousChar from the middle of 表 gives 表's start, never its trail byte.
  EXPECT_EQ(previousChar(kHyo, kHyo + 2), kHyo);
}

TEST(Cp932Compare, FoldsAsciiAndFullWidthLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"Script\\START.txt", "script\\start.TXT", 0},
      {"\x82\x60\x82\x82", "\x82\x81\x82\x61", 0},  // Ａｂ / ａＢ
      {"\x82\x79", "\x82\x9A", 0},                  // Ｚ / ｚ
      {"\x82\x60", "A", 1},                         // Ａ is not A
      {"\x83\x41", "\x83\x61", -1},                 // ア / ッ: trail bytes are not letters
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"_", "a", -1},            // lower-case fold: punctuation before letters
      {"\xB1", "\x82\xA0", -1},  // single-byte character values are below double-byte ones
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(compareNoCase(c.b, c.a), -c.expected) << c.b << " / " << c.a;
  }
}

TEST(Cp932Compare, TheFoldOfALongTextIsTheFoldOfEachOfItsCharacters) {
  // Every ASCII byte ("@", "[", "`" and "{" beside the letters), then letters and double-byte
  // characters, cut at every offset so that each run of ASCII meets every alignment.
  std::string text;
  for (int c = 1; c < 0x80; ++c) text += static_cast<char>(c);
  text += "AbCdEfGhIj\x82\x60Z\x82\x79@[`{KlMnOpQr\x83\x41StUvWxYz0123";
  for (size_t from = 0; from < 16; ++from) {
    const std::string_view part = std::string_view(text).substr(from);
    std::string expected;
    for (size_t i = 0; i < part.size();) {
      const size_t n = isLeadByte(static_cast<uint8_t>(part[i])) ? 2 : 1;
      foldCase(part.substr(i, n), expected);
      i += n;
    }
    std::string folded = "x";  // appended to
    foldCase(part, folded);
    EXPECT_EQ(folded, "x" + expected) << from;
  }
  std::string folded;
  foldCase("ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", folded);
  EXPECT_EQ(folded, "abcdefghijklmnopqrstuvwxyz@[`{");
}

TEST(Cp932Compare, BoundedCompareStopsAtLengthOrEnd) {
  EXPECT_EQ(compareNoCaseN("ABCx", "abcy", 3), 0);
  EXPECT_LT(compareNoCaseN("ABCx", "abcy", 4), 0);
  EXPECT_LT(compareNoCaseN("ab", "abc", 10), 0);
  EXPECT_EQ(compareNoCaseN("ab", "AB", 10), 0);
  // A double-byte character cut by the length compares by its lead byte.
  EXPECT_EQ(compareNoCaseN("\x83\x41", "\x83\x61", 1), 0);
}

TEST(Cp932Collate, GivesTheDocumentedTotalOrder) {
  std::vector<std::string> names = {"b.pak", "\x83\x41", "A.pak", "\x82\x60",  "_x",      "a.pak",
                                    "B",     "\xB1",     "1",     "data2.pak", "data.pak"};
  std::sort(names.begin(), names.end(),
            [](const std::string& x, const std::string& y) { return collate(x, y) < 0; });
  // Digits and "_" before the letters (folded to lower case), upper before lower case on a
  // tie, single-byte ｱ before the double-byte Ａ and ア.
  const std::vector<std::string> expected = {"1",    "_x",       "A.pak",    "a.pak",
                                             "B",    "b.pak",    "data.pak", "data2.pak",
                                             "\xB1", "\x82\x60", "\x83\x41"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(collate("abc", "abc"), 0);
  EXPECT_NE(collate("abc", "ABC"), 0);
}

std::string escaped(uint8_t byte) { return toUtf8(std::string(1, static_cast<char>(byte))); }

TEST(Cp932Convert, MapsCharactersBothWays) {
  struct Case {
    std::string cp932;
    std::string utf8;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\x95\x5C\x8E\xA6", "表示"},
      {"\x5C\x7E", "\\~"},  // backslash and tilde stay ASCII
      {"\xB1\xDF", "ｱﾟ"},
      {"\x87\x40", "①"},
      {"\xF0\x40", "\xEE\x80\x80"},  // user-defined area to U+E000
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf8(c.cp932), c.utf8);
    EXPECT_EQ(fromUtf8(c.utf8), c.cp932);
    EXPECT_EQ(fromUtf16(toUtf16(c.cp932)), c.cp932);
    EXPECT_TRUE(isValid(c.cp932));
  }
  EXPECT_EQ(toUtf16("\x95\x5C"), u"表");
  EXPECT_EQ(toUtf32("a\x95\x5C"), U"a表");
}

TEST(Cp932Convert, LoneBytesBecomePrivateUseAndComeBack) {
  struct Case {
    std::string cp932;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"\x80", u"\uF780"},
      {"\xA0", u"\uF7A0"},
      {"\xFD\xFE\xFF", u"\uF7FD\uF7FE\uF7FF"},
      {"\x81 ", u"\uF781 "},               // lead byte with a byte that is no trail
      {"\x85\x40", u"\uF785@"},            // lead and trail bytes, but no character
      {"x\x82", u"x\uF782"},               // lead byte at the end
      {"\x85\x85\x40", u"\uF785\uF785@"},  // the byte after a lone lead starts afresh
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf16(c.cp932), c.utf16);
    EXPECT_EQ(fromUtf16(c.utf16), c.cp932);
    EXPECT_EQ(fromUtf8(toUtf8(c.cp932)), c.cp932);
    EXPECT_FALSE(isValid(c.cp932));
  }
  EXPECT_EQ(escaped(0x80), "\xEF\x9E\x80");  // U+F780 in UTF-8
}

TEST(Cp932Convert, EveryOneAndTwoByteTextSurvivesARoundTrip) {
  // Every byte is kept, except that a character CP932 holds twice (NEC and IBM forms)
  // comes back in the form iconv prefers, which is the same character.
  int canonicalised = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = -1; b < 256; ++b) {
      std::string text(1, static_cast<char>(a));
      if (b >= 0) text.push_back(static_cast<char>(b));
      const std::u16string wide = toUtf16(text);
      const std::string back = fromUtf16(wide);
      if (back != text) {
        ASSERT_TRUE(isValid(text)) << std::hex << a << " " << b;
        ASSERT_EQ(toUtf16(back), wide) << std::hex << a << " " << b;
        ++canonicalised;
      }
      ASSERT_EQ(fromUtf8(toUtf8(text)), back);
    }
  }
  EXPECT_GT(canonicalised, 0);
  EXPECT_LT(canonicalised, 1000);
}

TEST(Cp932Convert, OutsideTextNeverFailsNorForgesBytes) {
  struct Case {
    std::string utf8;
    std::string cp932;
  };
  const Case cases[] = {
      {"é", "?"},
      {"\xF0\x9F\x98\x80", "?"},     // emoji
      {"\xC3", "?"},                 // cut sequence
      {"\xC0\xAF", "??"},            // overlong "/"
      {"\xED\xA0\x80", "???"},       // encoded surrogate
      {"\xEF\x9C\xAF", "?"},         // U+F72F is no escape: never a "/"
      {"\xEF\x9E\x81@", "?@"},       // escaped lead 81 would swallow "@" into "　"
      {"\xEF\x9E\x81 ", "\x81 "},    // but stays a lone byte where it cannot join
      {"～〜", "\x81\x60\x81\x60"},  // two Unicode forms of one CP932 wave dash
  };
  for (const Case& c : cases) EXPECT_EQ(fromUtf8(c.utf8), c.cp932) << c.utf8;
  EXPECT_EQ(fromUtf16(u"a\xD800z"), "a?z");  // lone surrogate
}

TEST(Cp932Convert, StrictConversionRefusesWhatItWouldSubstitute) {
  EXPECT_EQ(tryFromUtf8("表示.txt"), std::optional<std::string>("\x95\x5C\x8E\xA6.txt"));
  EXPECT_EQ(tryFromUtf8("\xEF\x9E\x80"), std::optional<std::string>("\x80"));
  for (const char* bad : {"é.txt", "\xC3", "\xEF\x9E\x81@"}) {
    EXPECT_EQ(tryFromUtf8(bad), std::nullopt) << bad;
  }
}

TEST(Cp932Convert, ThreadsConvertAtTheSameTime) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 500; ++i) {
        if (toUtf8("\x95\x5C\x8E\xA6\x80") != "表示\uF780") ++failures[t];
        if (fromUtf8("表示\uF780") != "\x95\x5C\x8E\xA6\x80") ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace platform::cp932
