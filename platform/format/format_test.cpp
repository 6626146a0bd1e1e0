#include "platform/format/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Unchecked on purpose: the compiler's printf checks do not know the Windows prefixes.
std::string f(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = formatV(format, args);
  va_end(args);
  return out;
}

int into(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = formatInto(out, size, format, args);
  va_end(args);
  return n;
}

TEST(Format, IntegerPrefixesTakeTheWindowsSizes) {
  const int64_t big = -5000000000LL;
  const uint64_t huge = 18000000000000000000ULL;
  // An argument read with the wrong size would shift the ones after it.
  EXPECT_EQ(f("%I64d|%d", big, 7), "-5000000000|7");
  EXPECT_EQ(f("%I64u|%I64x|%s", huge, uint64_t{0x123456789AB}, "end"),
            "18000000000000000000|123456789ab|end");
  EXPECT_EQ(f("%I32d %I32u", -1, 0xFFFFFFFFu), "-1 4294967295");
  EXPECT_EQ(f("%ld %lu %lx", -2, 0xFFFFFFFFu, 255u), "-2 4294967295 ff");  // long is 32-bit
  EXPECT_EQ(f("%hd %hu %hhd", 70000, 65536 + 5, 200), "4464 5 -56");
  EXPECT_EQ(f("%Iu %lld", size_t{1} << 40, -3LL), "1099511627776 -3");
  EXPECT_EQ(f("%04x %02d %X", 0xAB, 7, 0xBEEFu), "00ab 07 BEEF");
}

TEST(Format, WideAndNarrowTextFollowPrefixAndCase) {
  const char16_t* hyoji = u"表示";  // 95 5C 8E A6
  EXPECT_EQ(f("%S", hyoji), "\x95\x5C\x8E\xA6");
  EXPECT_EQ(f("%ls|%ws", hyoji, u"a"), "\x95\x5C\x8E\xA6|a");
  EXPECT_EQ(f("%hS|%s|%hs", "n1", "n2", "n3"), "n1|n2|n3");
  EXPECT_EQ(f("%C%lc%wc", u'表', u'x', u'y'), "\x95\x5Cxy");
  EXPECT_EQ(f("%c%hC%-3c|", 'a', 'b', 'c'), "abc  |");
  // Width counts printed bytes, precision counts wide characters.
  EXPECT_EQ(f("[%-6S][%5S][%.1S]", u"ab", u"表", hyoji), "[ab    ][   \x95\x5C][\x95\x5C]");
  EXPECT_EQ(f("[%.2s][%4s]", "abcdef", "x"), "[ab][   x]");
  EXPECT_EQ(f("%S %s %.3S", static_cast<const char16_t*>(nullptr),
              static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
            "(null) (null) (nu");
  EXPECT_EQ(f("%S", u"é"), "?");  // no such character in the code page
}

TEST(Format, WidthsFlagsAndFloats) {
  EXPECT_EQ(f("[%*.*f]", 8, 2, 3.14159), "[    3.14]");
  EXPECT_EQ(f("[%*d]", -4, 5), "[5   ]");      // a negative width from the list left-aligns
  EXPECT_EQ(f("[%.*s]", -1, "all"), "[all]");  // a negative precision is none
  EXPECT_EQ(f("%-5d|%05d|%+d|% d|%#x|%#o", 1, 2, 3, 4, 255u, 8u), "1    |00002|+3| 4|0xff|010");
  EXPECT_EQ(f("%e %g %Lf %.1f", 12345.678, 0.0001, 2.5, 0.05), "1.234568e+04 0.0001 2.500000 0.1");
}

TEST(Format, SpecialConversions) {
  int count = 123;
  EXPECT_EQ(f("ab%ncd", &count), "abcd");
  EXPECT_EQ(count, 123);                        // %n never writes
  EXPECT_EQ(f("100%% %y %d", 5), "100% %y 5");  // an unknown conversion consumes nothing
  EXPECT_EQ(f("tail %"), "tail %");
  EXPECT_EQ(f("%p", reinterpret_cast<void*>(uintptr_t{0xAB})),
            std::string(2 * sizeof(void*) - 2, '0') + "AB");
  EXPECT_EQ(f(nullptr), "");
  EXPECT_EQ(f("%300d", 1).size(), 300u);  // longer than the first buffer
  EXPECT_EQ(format("%s=%I64d", "k", int64_t{1} << 33), "k=8589934592");
}

TEST(Format, IntoCutsToTheRoomAndReportsTheWholeLength) {
  char buffer[5];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(into(buffer, sizeof buffer, "%s%d", "abcdef", 42), 8);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(into(buffer, 0, "%d", 12345), 5);
  EXPECT_STREQ(buffer, "abcd");  // nothing written without room
}

}  // namespace
}  // namespace platform
