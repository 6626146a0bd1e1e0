// Code page 932 text: the byte classes, character walks, case-insensitive comparison,
// collation, and conversion to and from Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cp932 {

// 0x81-0x9F and 0xE0-0xFC start a double-byte character.
constexpr bool isLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// 0x40-0x7E and 0x80-0xFC may follow a lead byte.
constexpr bool isTrailByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The next character after p in a zero-terminated text: p + 2 for a lead byte followed by
// a non-zero byte, p + 1 otherwise, p itself at the terminating zero.
const char* nextChar(const char* p);
// The start of the character before p, walking from begin so that trail bytes are never
// mistaken for lead bytes; begin itself when p is at begin.
const char* previousChar(const char* begin, const char* p);
// The character at text[i] as a value (lead * 256 + trail for a double-byte one) and i moved
// past it; a lead byte at the end of the text, or before a zero byte, is a character alone.
inline uint32_t takeChar(std::string_view text, size_t& i) {
  uint32_t character = static_cast<uint8_t>(text[i]);
  if (isLeadByte(static_cast<uint8_t>(character)) && i + 1 < text.size() && text[i + 1] != '\0') {
    character = character << 8 | static_cast<uint8_t>(text[i + 1]);
    i += 2;
  } else {
    ++i;
  }
  return character;
}
// Number of characters of the first len bytes (a double-byte character counts once).
size_t charCount(const char* p, size_t len);

// Folding used by the case-insensitive comparisons: ASCII A-Z to a-z and full-width
// Ａ-Ｚ (0x8260-0x8279) to ａ-ｚ (0x8281-0x829A); everything else compares by value.
// Characters are compared as values (lead * 256 + trail for double-byte ones).
int compareNoCase(std::string_view a, std::string_view b);
// The same over at most n bytes of two zero-terminated texts, stopping at either's end.
int compareNoCaseN(const char* a, const char* b, size_t n);
// The text with every character replaced by its fold (same length, same character walk), so
// that compareNoCase(a, b) == 0 exactly when foldCase(a) == foldCase(b), and a text that begins
// with characters equal to a prefix's without regard to case has a fold that begins with the
// prefix's fold. Appended to out.
void foldCase(std::string_view text, std::string& out);
// Eight ASCII bytes (none with its high bit) folded as foldCase folds them: a byte from "A" up
// (+0x3F reaches 0x80) that is not past "Z" (+0x25 stays below 0x80) gets 0x20.
inline uint64_t foldAsciiWord(uint64_t bytes) {
  constexpr uint64_t kEveryByte = 0x0101010101010101u;
  const uint64_t capitals = (bytes + 0x3F * kEveryByte) & ~(bytes + 0x25 * kEveryByte) & (0x80 * kEveryByte);
  return bytes | (capitals >> 2);
}

// The one ordering that stands in for the system's string collation: see cp932.cpp for the
// order it gives. Negative, 0 or positive.
int collate(std::string_view a, std::string_view b);

// Conversions. Bytes that iconv does not map convert without failing (see cp932.cpp for
// the mapping of those bytes), so a conversion there and back keeps every byte.
std::string toUtf8(std::string_view cp932Text);
std::u16string toUtf16(std::string_view cp932Text);
std::string fromUtf8(std::string_view utf8Text);
std::string fromUtf16(std::u16string_view utf16Text);
// One code point per character (what a font looks glyphs up by).
std::u32string toUtf32(std::string_view cp932Text);
// fromUtf8 that refuses rather than substitutes: nullopt when the text is not well-formed
// UTF-8 or holds a character code page 932 lacks (for matching names found on disk).
std::optional<std::string> tryFromUtf8(std::string_view utf8Text);

// True when text converts to Unicode without any unmapped byte.
bool isValid(std::string_view cp932Text);

}  // namespace platform::cp932
