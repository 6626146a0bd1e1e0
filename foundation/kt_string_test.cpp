/*
 * Tests of KTString grouped by suite: the 64-byte capacity rule, storage and appending, editing at
 * offsets, cursor walks over single- and double-byte text, number conversion, the free helpers,
 * and the save-stream readers over an in-memory file. Each test builds its own strings; str and
 * offsetOf turn results into std::string and byte offsets so expectations read as plain text and
 * numbers. The double-byte constants below have a backslash as trail byte, so any walk that steps
 * byte by byte instead of by character would stop inside them. The message test briefly changes
 * process-wide state (mainWindowHandle and the message-box presenter) and puts both back.
 */
#include "foundation/kt_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"

namespace {

// Double-byte characters whose trail byte is an ASCII character.
constexpr const char* kSo = "\x83\x5C";   // ソ (trail byte is "\")
constexpr const char* kHyo = "\x95\x5C";  // 表 (trail byte is "\")

// Copies exactly length() bytes through view(), so a comparison also catches a length_ that
// disagrees with the text.
std::string str(const KTString& s) { return std::string(s.view()); }

// Maps a null result to -1, so a failed search compares as an ordinary number against expected
// offsets.
int32_t offsetOf(const KTString& s, const char* p) { return p ? static_cast<int32_t>(p - s.data()) : -1; }

TEST(KTStringCapacity, RoomForNBytesFollowsTheSixtyFourByteRule) {
  struct Case {
    int32_t request;
    int32_t capacity;
  };
  // Worked rule (n & ~63) + 64: 63 gives 0 + 64 = 64, 64 gives 64 + 64 = 128, 127 gives 64 + 64 =
  // 128; even a request of 0 allocates a buffer.
  for (const Case c : {Case{0, 64}, Case{63, 64}, Case{64, 128}, Case{127, 128}, Case{128, 192}}) {
    KTString s;
    s.reserve(c.request);
    EXPECT_EQ(s.capacity(), c.capacity) << "request " << c.request;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_NE(s.data(), nullptr);
  }
}

// 200 gives 192 + 64 = 256; a later reserve(10) keeps 256, and 300 gives 256 + 64 = 320 in a new
// buffer, yet the cursor keeps its offset 4.
TEST(KTStringCapacity, ReserveNeverShrinksAndMovesTheCursorAlong) {
  KTString s("abcdef", -1);
  s.reserve(200);
  ASSERT_EQ(s.capacity(), 256);
  s.setCursor(s.data() + 4);
  s.reserve(10);
  EXPECT_EQ(s.capacity(), 256);
  s.reserve(300);
  EXPECT_EQ(s.capacity(), 320);
  EXPECT_EQ(str(s), "abcdef");
  EXPECT_EQ(s.cursorOffset(), 4);
}

// Length 3 and length 8 both map to capacity 64, so the rebuild reuses the same buffer even though
// its source lies inside it; 100 bytes need 64 + 64 = 128 and so a new buffer.
TEST(KTStringCapacity, ARebuildOfTheSameCapacityKeepsItsBufferAndMayTakeItsOwnText) {
  KTString s("abcdefgh", -1);
  const char* buffer = s.text();
  s.assign(s.text() + 2, 3);  // from inside itself
  EXPECT_EQ(str(s), "cde");
  EXPECT_EQ(s.capacity(), 64);
  EXPECT_EQ(s.text(), buffer);
  EXPECT_EQ(s.cursorOffset(), 0);
  // A NUL ends the text, as in a new buffer; another capacity takes a new one.
  s.assign("ab\0cd", 5);
  EXPECT_EQ(str(s), "ab");
  EXPECT_EQ(s.text(), buffer);
  const std::string long_text(100, 'x');
  s.assign(long_text.c_str(), 100);
  EXPECT_EQ(s.capacity(), 128);
  EXPECT_EQ(str(s), long_text);
}

// 3 + 130 = 133 bytes give 128 + 64 = 192. erase with count 0 at offset 3 cuts there, and the
// rebuild sizes the buffer for 3 bytes, back to 64.
TEST(KTStringCapacity, AppendGrowsWhileRebuildingOperationsFitTheNewLength) {
  KTString s;
  s.append("abc");
  EXPECT_EQ(s.length(), 3);
  EXPECT_EQ(s.capacity(), 64);
  EXPECT_EQ(s.cursorOffset(), 0);

  std::string long_text(130, 'x');
  s.append(long_text.c_str());
  EXPECT_EQ(s.capacity(), 192);
  // erase rebuilds: the capacity follows the new length, so it shrinks here.
  s.erase(0, 3);
  EXPECT_EQ(str(s), "abc");
  EXPECT_EQ(s.capacity(), 64);

  s.assign(long_text.c_str());
  EXPECT_EQ(s.capacity(), 192);
  s.assign("a");
  EXPECT_EQ(s.capacity(), 64);
}

TEST(KTStringStorage, EmptyStringsHaveNoBufferUntilRoomIsAsked) {
  KTString empty;
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.capacity(), 0);
  EXPECT_EQ(empty.cursor(), nullptr);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_STREQ(empty.text(), "");

  KTString room(100);
  EXPECT_EQ(room.capacity(), 128);
  EXPECT_EQ(room.length(), 0);
  EXPECT_EQ(room.cursorOffset(), 0);

  KTString nullRoom;
  // A null pointer with len >= 0 only makes room: 10 bytes give capacity 64.
  nullRoom.assign(nullptr, 10);
  EXPECT_EQ(nullRoom.capacity(), 64);
  // The one-argument form with null drops the buffer, unlike the two-argument form above.
  nullRoom.assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(nullRoom.data(), nullptr);

  KTString s("abc", -1);
  s.clear();
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.cursor(), nullptr);
}

TEST(KTStringStorage, AssignFromInsideTheOwnBufferCopiesBeforeFreeing) {
  KTString s("abcdef", -1);
  // -1 takes everything up to the zero byte, here read from inside the buffer being replaced.
  s.assign(s.data() + 2, -1);
  EXPECT_EQ(str(s), "cdef");
  s.assign(s.data() + 1, 2);
  EXPECT_EQ(str(s), "de");
  // The buffer itself changes nothing.
  s.assign(s.data(), 1);
  EXPECT_EQ(str(s), "de");
  s.assign(s.data());
  EXPECT_EQ(str(s), "de");
}

// 60 + 60 = 120 bytes exceed capacity 64, so append must copy from its source before the old
// buffer is released.
TEST(KTStringStorage, AppendingTheOwnTextSurvivesTheBufferMoving) {
  std::string text(60, 'q');
  KTString s(text.c_str(), -1);
  ASSERT_EQ(s.capacity(), 64);
  s.append(s.data(), -1);
  EXPECT_EQ(str(s), text + text);
  EXPECT_EQ(s.capacity(), 128);
}

TEST(KTStringStorage, CopiesNeverShareBuffers) {
  KTString a("hello", -1);
  KTString b(a);
  KTString c;
  c = a;
  a.assign("x");
  EXPECT_EQ(str(b), "hello");
  EXPECT_EQ(str(c), "hello");
  EXPECT_NE(b.data(), c.data());

  KTString moved(std::move(b));
  EXPECT_EQ(str(moved), "hello");
  EXPECT_EQ(b.data(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
}

// Sequence: len 0 is a no-op (no buffer yet), len 2 takes "ab", the one-argument null appends
// nothing, then -45 is added.
TEST(KTStringStorage, AppendForms) {
  KTString s;
  s.append("abc", 0);
  EXPECT_EQ(s.data(), nullptr) << "len 0 does nothing at all";
  s.append("abcdef", 2);
  s.append(nullptr);
  s.appendInt(-45);
  EXPECT_EQ(str(s), "ab-45");
  s.setCursor(s.data() + 3);
  s.append(nullptr, -1);
  EXPECT_EQ(s.cursorOffset(), 0) << "null with -1 only places the cursor";
  // Room for length + len = 5 + 100 = 105 gives 64 + 64 = 128, and the text ends up empty.
  s.append(nullptr, 100);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_EQ(s.capacity(), 128);

  // Bytes behind an embedded zero are not part of the text.
  KTString z("ab\0cd", 5);
  EXPECT_EQ(z.length(), 2);
  EXPECT_EQ(str(z), "ab");
}

TEST(KTStringStorage, AssignIntAndFormat) {
  KTString s("old", -1);
  // INT32_MIN written as the expression because the literal 2147483648 does not fit int32_t.
  s.assignInt(-2147483647 - 1);
  EXPECT_EQ(str(s), "-2147483648");

  s.format("%s=%03d", "x", 7);
  EXPECT_EQ(str(s), "x=007");
  EXPECT_EQ(s.cursorOffset(), 0);

  s.setCursor(s.data() + 2);
  s.appendFormat("[%x]", 255);
  EXPECT_EQ(str(s), "x=007[ff]");
  EXPECT_EQ(s.cursorOffset(), 2) << "appendFormat leaves the cursor where it was";

  std::string text(100, 'y');
  // 9 + 100 = 109 bytes grow the buffer to 64 + 64 = 128; the cursor keeps offset 2 across the
  // move.
  s.appendFormat("%s", text.c_str());
  EXPECT_EQ(s.length(), 109);
  EXPECT_EQ(s.capacity(), 128);
  EXPECT_EQ(s.cursorOffset(), 2);
}

// Each case starts from "abcd" with the cursor at cursorBefore. Offset 9 is past the length 4, so
// insert falls back to the cursor (3) and ends behind "XY" at 5; erasing 3 from offset 2 would run
// to 5, so the text is cut at 2; a count of 5 exceeds the whole 4 bytes and empties the string.
TEST(KTStringEdit, InsertAndEraseCursorPlacement) {
  enum Op { kInsert, kErase };
  struct Case {
    const char* name;
    Op op;
    const char* arg;  // text to insert
    int32_t count;    // bytes to erase
    int32_t offset;
    int32_t cursorBefore;
    const char* expected;
    int32_t cursorAfter;  // -1: null result
  };
  const Case cases[] = {
      {"insert at offset", kInsert, "XY", 0, 2, 0, "abXYcd", 4},
      {"insert at cursor", kInsert, "XY", 0, -1, 1, "aXYbcd", 3},
      {"insert at the end", kInsert, "XY", 0, 4, 0, "abcdXY", 6},
      {"insert past the end uses the cursor", kInsert, "XY", 0, 9, 3, "abcXYd", 5},
      {"insert null only places the cursor", kInsert, nullptr, 0, 2, 0, "abcd", 2},
      {"erase at offset", kErase, nullptr, 2, 1, 0, "ad", 1},
      {"erase 0 at cursor cuts there", kErase, nullptr, 0, -1, 2, "ab", 2},
      {"erase running past the end cuts", kErase, nullptr, 3, 2, 0, "ab", 2},
      {"erase the whole length", kErase, nullptr, 4, 0, 0, "", 0},
      {"erase more than the text empties", kErase, nullptr, 5, 0, 0, "", -1},
  };
  for (const Case& c : cases) {
    KTString s("abcd", -1);
    s.setCursor(s.data() + c.cursorBefore);
    char* result = c.op == kInsert ? s.insert(c.arg, c.offset) : s.erase(c.count, c.offset);
    EXPECT_EQ(str(s), c.expected) << c.name;
    if (c.cursorAfter < 0) {
      EXPECT_EQ(result, nullptr) << c.name;
      EXPECT_EQ(s.data(), nullptr) << c.name;
    } else {
      EXPECT_EQ(offsetOf(s, result), c.cursorAfter) << c.name;
      EXPECT_EQ(s.cursor(), result) << c.name;
    }
  }
}

TEST(KTStringEdit, EraseOnLongerText) {
  KTString s("abcdef", -1);
  // Removes "bc" from offset 1; the returned cursor sits on the byte that followed them.
  EXPECT_EQ(offsetOf(s, s.erase(2, 1)), 1);
  EXPECT_EQ(str(s), "adef");
  EXPECT_EQ(s.charAtCursor(), 'd');

  KTString t("abcdef", -1);
  // 7 is larger than the 6-byte text, so the string is emptied and null comes back.
  EXPECT_EQ(t.erase(7, 0), nullptr);
  EXPECT_EQ(t.data(), nullptr);
}

TEST(KTStringEdit, InsertIntoAnEmptyString) {
  KTString s;
  // With no buffer and no cursor, -1 still inserts at the start; the cursor ends behind the 3
  // inserted bytes.
  EXPECT_EQ(offsetOf(s, s.insert("abc", -1)), 3);
  EXPECT_EQ(str(s), "abc");
}

TEST(KTStringEdit, ReplaceAll) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    std::string expected;
  };
  // "abab" replaced by itself gives 8 bytes, because the scan resumes behind each replacement; an
  // empty from changes nothing.
  const Case cases[] = {
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},  // occurrences never overlap
      {"axbxc", "x", nullptr, "abc"},
      {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},
      {"abab", "ab", "abab", "abababab"},  // the replacement is not searched again
      {"a\\b", "\\", "/", "a/b"},
      // The trail byte of ソ and 表 is "\", but only the real backslash is replaced.
      {"\x83\x5C\\\x95\x5C", "\\", "/", std::string(kSo) + "/" + kHyo},
  };
  for (const Case& c : cases) {
    KTString s(c.text, -1);
    s.replaceAll(c.from, c.to);
    EXPECT_EQ(str(s), c.expected) << c.text << " / " << c.from;
    EXPECT_EQ(s.cursorOffset(), 0);
  }
}

TEST(KTStringEdit, ReplaceAllMayTakeItsArgumentsFromTheOwnText) {
  KTString s("a-b-c", -1);
  // from points into the text being rewritten, so it must stay readable while the result is built;
  // "-b-c" occurs once, at offset 1.
  s.replaceAll(s.data() + 1 /* "-b-c" */, "!");
  EXPECT_EQ(str(s), "a!");
}

TEST(KTStringEdit, Substring) {
  KTString s("abcdef", -1);
  KTString out("keep", -1);
  s.substring(s.data() + 1, s.data() + 4, out);
  EXPECT_EQ(str(out), "bcd");
  // The same bytes come back whichever position is given first.
  s.substring(s.data() + 4, s.data() + 1, out);
  EXPECT_EQ(str(out), "bcd") << "positions are swapped";
  s.substring(nullptr, s.data() + 2, out);
  EXPECT_EQ(str(out), "ab");
  s.substring(s.data() + 3, nullptr, out);
  EXPECT_EQ(str(out), "def");

  KTString other("zz", -1);
  out.assign("keep");
  // A position inside another string's buffer is outside this text, so out keeps its old content.
  s.substring(other.data(), nullptr, out);
  EXPECT_EQ(str(out), "keep") << "a position outside the text leaves out unchanged";

  // out is s itself; the result must be taken before s is overwritten.
  s.substring(s.data() + 2, s.data() + 4, s);
  EXPECT_EQ(str(s), "cd") << "out may be the string itself";
}

TEST(KTStringWalk, NextTokenSkipsRunsOfDelimiters) {
  // Trace: two ";" are skipped and "a" starts at 2, with the cursor left on the ";" at 3; the next
  // call skips it and "b" starts at 4; only ";;" then remains, so null comes back, the cursor
  // stays and token keeps "b".
  KTString s(";;a;b;;", -1);
  KTString token;
  char* t = s.nextToken(";", token);
  EXPECT_EQ(offsetOf(s, t), 2);
  EXPECT_EQ(str(token), "a");
  EXPECT_EQ(s.cursorOffset(), 3) << "the cursor is left on the delimiter";
  t = s.nextToken(";", token);
  EXPECT_EQ(offsetOf(s, t), 4);
  EXPECT_EQ(str(token), "b");
  const int32_t before = s.cursorOffset();
  EXPECT_EQ(s.nextToken(";", token), nullptr);
  EXPECT_EQ(s.cursorOffset(), before);
  EXPECT_EQ(str(token), "b");
}

TEST(KTStringWalk, NextTokenSplitsPathsWithoutCuttingDoubleByteCharacters) {
  // Splitting on "\" must keep the two double-byte characters whole, although each has "\" as
  // trail byte.
  KTString path((std::string("CG\\") + kSo + kHyo + "\\a.png").c_str(), -1);
  KTString part;
  std::string parts;
  while (path.nextToken("\\", part)) parts += str(part) + "|";
  EXPECT_EQ(parts, std::string("CG|") + kSo + kHyo + "|a.png|");

  KTString lines("k = v\r\n\tx\ty", -1);
  std::string words;
  while (lines.nextToken("\t= \r\n", part)) words += str(part) + "|";
  EXPECT_EQ(words, "k|v|x|y|");

  KTString none;
  EXPECT_EQ(none.nextToken(";", part), nullptr);
}

TEST(KTStringWalk, FindCharNeverStopsOnATrailByte) {
  for (const char* dbcs : {kSo, kHyo}) {
    KTString s((std::string(dbcs) + "a\\b").c_str(), -1);
    s.rewind();
    // The double-byte character takes offsets 0 and 1, "a" is 2, so the real backslash is at 3.
    EXPECT_EQ(offsetOf(s, s.findChar('\\')), 3) << "inside " << dbcs;
    s.rewind();
    KTString only(dbcs, -1);
    only.rewind();
    EXPECT_EQ(only.findChar('\\'), nullptr);
    EXPECT_EQ(only.cursorOffset(), 0);
  }
  // A double-byte value is found as one character, and not across a character boundary.
  KTString s("a\x83\x83\x5C", -1);  // a, 0x8383, then "\"
  s.rewind();
  // Bytes 2 and 3 would read as that value, but byte 2 is the trail of the character starting at
  // 1, so no match.
  EXPECT_EQ(s.findChar(0x835C), nullptr);
  EXPECT_EQ(offsetOf(s, s.findChar(0x8383)), 1);
  EXPECT_EQ(offsetOf(s, s.findChar('\\')), 3);
}

TEST(KTStringWalk, FindLastAnyNoCaseAndSkip) {
  // Offsets: a 0, "\" 1, b 2, ソ 3 and 4, "\" 5, c 6; the byte at 4 equals "\" but is a trail byte.
  KTString s((std::string("a\\b") + kSo + "\\c").c_str(), -1);
  s.rewind();
  EXPECT_EQ(offsetOf(s, s.findLastChar('\\')), 5);
  s.rewind();
  EXPECT_EQ(offsetOf(s, s.findAnyChar("cb")), 2);
  // The search starts at the cursor left on "b" (2); the set holds one double-byte member, matched
  // at 3.
  EXPECT_EQ(offsetOf(s, s.findAnyChar(kSo)), 3) << "a double-byte set member";
  EXPECT_EQ(s.findAnyChar("xyz"), nullptr);
  EXPECT_EQ(s.cursorOffset(), 3);

  KTString t("  <Bgm src", -1);
  t.rewind();
  // Only the two leading spaces are skipped; the cursor lands on "<" at 2.
  EXPECT_EQ(offsetOf(t, t.skipChars(" ")), 2);
  t.rewind();
  EXPECT_EQ(offsetOf(t, t.findNoCase("bGM")), 3);
  EXPECT_EQ(t.findNoCase("bgmx"), nullptr);
  EXPECT_EQ(t.findNoCase(""), nullptr);
  EXPECT_EQ(t.cursorOffset(), 3);

  KTString blanks(" \t ", -1);
  blanks.rewind();
  // Every byte is in the set, so nothing follows the run: null, with the cursor left at 0.
  EXPECT_EQ(blanks.skipChars(" \t"), nullptr);
  EXPECT_EQ(blanks.cursorOffset(), 0);
}

TEST(KTStringWalk, CharacterSteps) {
  // Offsets: a 0, ソ 1 and 2, b 3, terminating zero 4; nextChar and previousChar step over both
  // bytes of ソ.
  KTString s((std::string("a") + kSo + "b").c_str(), -1);
  s.rewind();
  EXPECT_EQ(s.charAtCursor(), 'a');
  s.nextChar();
  EXPECT_EQ(s.charAtCursor(), 0x835Cu);
  s.nextChar();
  EXPECT_EQ(s.charAtCursor(), 'b');
  s.previousChar();
  EXPECT_EQ(s.cursorOffset(), 1);
  s.seekEnd();
  EXPECT_EQ(s.cursorOffset(), 4);
  EXPECT_EQ(s.charAtCursor(), 0u);
  s.nextChar();
  EXPECT_EQ(s.cursorOffset(), 4) << "no step past the terminating zero";

  // A lead byte followed by a space is not a valid pair, so the character value is 0.
  KTString bad("\x83\x20", -1);  // a lead byte followed by an invalid trail byte
  bad.rewind();
  EXPECT_EQ(bad.charAtCursor(), 0u);

  KTString none;
  EXPECT_EQ(none.rewind(), nullptr);
  EXPECT_EQ(none.seekEnd(), nullptr);
  EXPECT_EQ(none.findChar('a'), nullptr);
  EXPECT_EQ(none.charAtCursor(), 0u);
  EXPECT_EQ(none.compareAtCursor("a"), -1);
}

TEST(KTStringWalk, CompareAtCursorIgnoresCaseInBothWidths) {
  // The cursor is moved to offset 1 so the leading "x" is not compared.
  KTString s("xAbC\x82\x60", -1);  // "xAbC" then full-width Ａ
  s.rewind();
  s.nextChar();
  EXPECT_EQ(s.compareAtCursor("aBc\x82\x81"), 0);  // full-width ａ
  // "C" versus "d" decides: c sorts before d, so the result is negative.
  EXPECT_LT(s.compareAtCursor("abd"), 0);
  // The text at the cursor goes on after "ab", so it sorts after.
  EXPECT_GT(s.compareAtCursor("ab"), 0);
}

TEST(KTStringConvert, ToInt) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Digits are collected wherever they appear and any minus makes the result negative ("1a2" is
  // 12, "12-" is -12). 4294967297 is 2^32 + 1 and wraps to 1; 2147483648 wraps to INT32_MIN.
  const Case cases[] = {
      {"", 0},
      {"123", 123},
      {"1a2", 12},
      {"12-", -12},
      {"-7", -7},
      {"\x81\x7C\x82\x50\x82\x51", -12},  // －１２
      {"\x82\x50" "0", 10},               // １ then 0
      {"4294967297", 1},                  // wraps at 32 bits
      {"2147483648", -2147483647 - 1},
      {"-2147483648", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(KTString(c.text, -1).toInt(), c.value) << c.text;
}

TEST(KTStringConvert, ToHexAndIsNumeric) {
  struct Hex {
    const char* text;
    int32_t value;
  };
  for (const Hex c : {Hex{"1F", 31}, Hex{"ff", 255}, Hex{"#00FF80", 0x00FF80}, Hex{"g", 16},
                      Hex{"\x82\x50" "1", 1}, Hex{"", 0}}) {
    EXPECT_EQ(KTString(c.text, -1).toHex(), c.value) << c.text;
  }
  struct Numeric {
    const char* text;
    bool numeric;
  };
  // The whole text must be digits, optionally with a minus; "" and a trailing space both fail.
  for (const Numeric c : {Numeric{"123", true}, Numeric{"-1", true}, Numeric{"\x81\x7C\x82\x50", true},
                          Numeric{"", false}, Numeric{"1a", false}, Numeric{"1 ", false}}) {
    EXPECT_EQ(KTString(c.text, -1).isNumeric(), c.numeric) << c.text;
  }
  // One ASCII byte plus one two-byte character: 3 bytes, 2 characters.
  EXPECT_EQ(KTString((std::string("a") + kSo).c_str(), -1).charCount(), 2);
}

TEST(KTStringFree, WideConversionIsCutToTheRoom) {
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  // Room for 4 char16_t includes the terminating zero, so only a, あ and b fit and c is dropped.
  EXPECT_EQ(toWide("a\x82\xA0" "bc", 4, out), out);  // a, あ, b, c
  EXPECT_EQ(std::u16string(out), u"a\u3042b");
  EXPECT_EQ(toWide(nullptr, 4, out), nullptr);
}

TEST(KTStringFree, AsciiCaseHelpers) {
  const char* text = "abCd";
  EXPECT_EQ(findCharNoCase(text, 'c'), text + 2);
  EXPECT_EQ(findCharNoCase(text, 'D'), text + 3);
  EXPECT_EQ(findCharNoCase(text, 'x'), nullptr);

  // Only the first 2 bytes are compared, and they match regardless of case.
  EXPECT_EQ(compareNoCase("ABC", "abd", 2), 0);
  EXPECT_LT(compareNoCase("ABC", "abd", 3), 0);
  // Both strings end at the same byte, so the comparison stops there with 0 although n is 10.
  EXPECT_EQ(compareNoCase("ab", "AB", 10), 0) << "both end together";
  EXPECT_NE(compareNoCase("ab", "abc", 10), 0);
}

// A file over a copy of bytes.
struct ImageFile {
  // Copies the bytes into an owned image and hands it to openImage, so the reader tests run
  // against memory rather than a disk file.
  explicit ImageFile(const std::string& bytes) {
    auto image = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.get());
    file.openImage(std::move(image), static_cast<uint32_t>(bytes.size()));
  }
  KTFile file;
};

TEST(KTStringFile, ReadStringTakesTheCountedBytes) {
  // A record is a 4-byte count and that many bytes: 3 and "abc", then a record with count 0.
  ImageFile in(std::string("\x03\0\0\0abc\0\0\0\0", 11));
  KTString out("old", -1);
  readString(in.file, out);
  EXPECT_EQ(str(out), "abc");
  EXPECT_EQ(out.cursorOffset(), 0);
  readString(in.file, out);
  EXPECT_EQ(out.data(), nullptr) << "count 0 gives an empty string without buffer";

  KTFile closed;
  out.assign("old");
  // A file that was never opened also leaves out empty, without a buffer.
  readString(closed, out);
  EXPECT_EQ(out.data(), nullptr);
}

TEST(KTStringFile, ReadStringRefusesCountsTheFileCannotDeliver) {
  // Each image promises more bytes than it holds: a count of 4 before 3 bytes, a count with
  // nothing behind it, and two bytes too few even for the count. Reading and skipping must both
  // throw with code 13.
  for (const std::string& bytes : {std::string("\x04\0\0\0abc", 7), std::string("\xFF\xFF\xFF\x7F", 4),
                                   std::string("\x01\0", 2)}) {
    for (const bool skip : {false, true}) {
      ImageFile in(bytes);
      KTString out;
      try {
        skip ? skipString(in.file) : readString(in.file, out);
        ADD_FAILURE() << "no error for " << bytes.size() << " bytes, skip " << skip;
      } catch (const KTErrorException& e) {
        EXPECT_EQ(e.code(), 13);
      }
    }
  }
}

TEST(KTStringFile, SkipStringReadsPastTheCountedBytes) {
  // A text longer than any buffer of the skip, an empty one, then one to read.
  const std::string longText(600, 'x');
  // The first count covers all 600 bytes of longText, the next record has count 0, and the last
  // holds "ok".
  ImageFile in(std::string("\x58\x02\0\0", 4) + longText + std::string("\0\0\0\0\x02\0\0\0ok", 10));
  skipString(in.file);
  skipString(in.file);
  KTString out;
  readString(in.file, out);
  EXPECT_EQ(str(out), "ok");
  // Skipping consumed exactly the counted bytes: nothing is left after "ok".
  EXPECT_EQ(in.file.bytesLeft(), 0u);
  KTFile closed;
  // Skipping on an unopened file must not throw.
  skipString(closed);
}

TEST(KTStringFile, ReadAllReadsFromThePosition) {
  ImageFile in("hello");
  // readAll starts at the current position, so only the bytes from offset 2 on end up in the
  // string.
  in.file.seek(2, SEEK_SET);
  KTString s("old text", -1);
  s.readAll(in.file);
  EXPECT_EQ(str(s), "llo");
  EXPECT_EQ(s.cursorOffset(), 0);
}

TEST(KTStringFree, ShowMessageIsTopMostAndOwnedByTheMainWindow) {
  std::vector<platform::MessageBoxRequest> shown;
  // The recording presenter answers every box with IDRETRY; the previous presenter is kept for
  // restoring.
  auto previous = platform::installMessageBoxPresenter([&](const platform::MessageBoxRequest& r) {
    shown.push_back(r);
    return platform::IDRETRY;
  });
  const platform::WindowHandle mainWindow = platform::WindowHandle::fromValue(0x100000001);
  const platform::WindowHandle other = platform::WindowHandle::fromValue(0x200000001);
  mainWindowHandle = mainWindow;
  // A null owner is replaced by mainWindowHandle and MB_TOPMOST is added to the flags.
  EXPECT_EQ(showMessage(platform::MB_ABORTRETRYIGNORE, nullptr, "text", "caption"), platform::IDRETRY);
  showMessage(platform::MB_OK, other, "t2", "c2");
  // Both globals are restored before the ASSERT below, because a failing ASSERT returns early and
  // would leave them changed for later tests.
  mainWindowHandle = nullptr;
  platform::installMessageBoxPresenter(previous);

  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].flags, platform::MB_ABORTRETRYIGNORE | platform::MB_TOPMOST);
  EXPECT_EQ(shown[0].owner, mainWindow);
  EXPECT_EQ(shown[0].text, "text");
  EXPECT_EQ(shown[0].caption, "caption");
  EXPECT_EQ(shown[1].owner, other);
}

}  // namespace

// Module name of the program itself: a drive letter followed by ":\", only backslashes, cursor at
// the start, and at most 259 bytes since the 260 bytes of room include the terminating zero.
TEST(KTStringFree, ModuleFileNameOfTheProgramIsItsPathInDriveForm) {
  KTString name;
  name.setToModuleFileName(nullptr);
  const std::string text(name.text());
  // "C:\...\foundation.kt_string_test": the program's own path with backslashes.
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(1, 2), ":\\");
  EXPECT_NE(text.find("\\foundation.kt_string_test"), std::string::npos) << text;
  EXPECT_EQ(text.find('/'), std::string::npos);
  EXPECT_EQ(name.length(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(name.cursor(), name.data());
  EXPECT_LE(name.length(), 259);
}
