/*
 * Implements KTString, a growable byte string for code page 932 text with a cursor into its
 * buffer. The buffer grows in 64-byte steps, with one extra byte for a terminator. length_ counts
 * the bytes before the first zero, and cursor_ is either null or points into the buffer. Sizes
 * past kMaxCapacity and failed buffer allocations clear the string instead of raising, while
 * replaceAll turns any exception into KTException. Editing goes through rebuild with a scratch
 * copy, so a source may lie inside the string itself. Searches built on charSize step whole
 * characters, so a trail byte is never taken for a character of its own; findNoCase and the free
 * helpers at the end step single bytes.
 */
#include "foundation/kt_string.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/kt_exception_base.h"
#include "platform/format/format.h"
#include "platform/modules/module.h"
#include "platform/text/cp932.h"

namespace cp932 = platform::cp932;

namespace {

constexpr int64_t kMaxCapacity = KTString::kMaxCapacity;

// Room for n bytes: n with its low six bits cleared, plus 64.
int64_t capacityFor(int64_t n) { return (n & ~int64_t{63}) + 64; }

// Unsigned, so bytes of 0x80 and above compare as large values rather than as negative chars.
uint8_t byteAt(const char* p) { return static_cast<uint8_t>(*p); }

// strnlen for the short texts of a save file, eight bytes a step: the library's form costs more
// to start than such a text takes to scan.
size_t lengthBeforeNul(const char* p, size_t n) {
  // The masked result is nonzero only when one of the eight bytes is zero. For 0x00 the
  // subtraction borrows to 0xFF and ~0x00 keeps bit 7. For 0x41 it gives 0x40, whose bit 7 is
  // clear. For 0x81 it gives 0x80, but ~0x81 clears bit 7. So bytes of double-byte characters
  // never stop the scan.
  constexpr uint64_t kLow = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    // memcpy reads the eight bytes without needing an aligned load.
    std::memcpy(&word, p + i, 8);
    if (((word - kLow) & ~word & kHigh) != 0) break;  // a zero byte among these eight
  }
  while (i < n && p[i] != 0) ++i;
  // After a break, or for the last n % 8 bytes, the byte loop finds the exact position; with no
  // zero among the n bytes the result is n, as strnlen gives.
  return i;
}

// Bytes of the character at p: a lead byte with a following byte makes two.
size_t charSize(const char* p) { return cp932::isLeadByte(byteAt(p)) && p[1] != 0 ? 2 : 1; }

// A two-byte character's value is lead * 256 + trail, the form in which kFullWidthZero and the
// constants beside it are written. A lead byte right before the terminator counts as a single
// byte.
uint32_t charValue(const char* p) {
  return charSize(p) == 2 ? byteAt(p) * 256u + byteAt(p + 1) : byteAt(p);
}

// The set is walked by characters too, so a double-byte member matches only the whole character,
// never one of its bytes.
bool inSet(uint32_t value, const char* set) {
  for (const char* s = set; *s; s += charSize(s)) {
    if (charValue(s) == value) return true;
  }
  return false;
}

// Substring search that matches only at character starts, so "\x5C" is never found
// inside a double-byte character.
const char* findText(const char* text, const char* sub, size_t subLength) {
  // Each step is charSize, so a two-byte character is skipped whole, and strncmp runs only where a
  // character starts.
  for (const char* p = text; *p; p += charSize(p)) {
    if (std::strncmp(p, sub, subLength) == 0) return p;
  }
  return nullptr;
}

// std::less_equal gives an ordering of any two pointers, even ones into different arrays. end
// itself counts as within, so the terminator's position is accepted.
bool within(const char* p, const char* begin, const char* end) {
  std::less_equal<const char*> le;
  return le(begin, p) && le(p, end);
}

// Only A to Z are folded and no locale is consulted, so bytes of 0x80 and above never change.
int asciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Full-width digits and minus in charValue form, used by toInt and isNumeric.
constexpr uint32_t kFullWidthZero = 0x824F;
constexpr uint32_t kFullWidthNine = 0x8258;
constexpr uint32_t kFullWidthMinus = 0x817C;

}  // namespace

KTString::KTString() = default;

KTString::KTString(const char* p, int32_t len) { append(p, len); }

KTString::KTString(int32_t n) { append(nullptr, n); }

KTString::KTString(const KTString& other) { assign(other); }

// The moved-from string is left with no buffer, zero length and no cursor.
KTString::KTString(KTString&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_),
      length_(other.length_),
      cursor_(other.cursor_) {
  other.capacity_ = 0;
  other.length_ = 0;
  other.cursor_ = nullptr;
}

KTString& KTString::operator=(const KTString& other) {
  assign(other);
  return *this;
}

// A self-move leaves the string as it is.
KTString& KTString::operator=(KTString&& other) noexcept {
  if (this != &other) {
    buffer_ = std::move(other.buffer_);
    capacity_ = other.capacity_;
    length_ = other.length_;
    cursor_ = other.cursor_;
    other.capacity_ = 0;
    other.length_ = 0;
    other.cursor_ = nullptr;
  }
  return *this;
}

KTString::~KTString() = default;

void KTString::clear() {
  buffer_.reset();
  capacity_ = 0;
  length_ = 0;
  cursor_ = nullptr;
}

// Room only grows. reserve(100) asks capacityFor(100) = 64 + 64 = 128 and allocates 129 bytes;
// reserve(64) also gives 128. reserve(63) gives 64, which an existing capacity of 64 already
// covers. A failed or oversized allocation clears the whole string, text included.
void KTString::reserve(int32_t n) {
  const int64_t wanted = capacityFor(n);
  if (wanted <= capacity_) return;
  std::unique_ptr<char[]> fresh;
  if (wanted <= kMaxCapacity) fresh.reset(new (std::nothrow) char[static_cast<size_t>(wanted) + 1]);
  if (!fresh) {
    clear();
    return;
  }
  fresh[0] = 0;
  int32_t cursorAt = 0;
  if (buffer_) {
    // The text kept is what the old buffer holds before its first zero, not length_, so writes
    // made through data() carry over. The cursor keeps its offset, clamped to the new length.
    const size_t len = ::strnlen(buffer_.get(), static_cast<size_t>(capacity_));
    std::memcpy(fresh.get(), buffer_.get(), len);
    fresh[len] = 0;
    length_ = static_cast<int32_t>(len);
    cursorAt = cursor_ ? static_cast<int32_t>(std::min<ptrdiff_t>(cursor_ - buffer_.get(), length_)) : 0;
  }
  buffer_ = std::move(fresh);
  capacity_ = static_cast<int32_t>(wanted);
  cursor_ = buffer_.get() + cursorAt;
}

// Makes the buffer hold exactly the len bytes at p plus a terminator, and moves the cursor to the
// start. length_ becomes the number of bytes before the first zero among them: rebuilding from
// "ab\0c" with len 4 copies 4 bytes and gives length 2. Returns false only when the allocation
// fails, which also clears the string.
bool KTString::rebuild(const char* p, int32_t len) {
  const int64_t cap = capacityFor(len);
  if (buffer_ && cap == capacity_) {
    // The buffer it would get is the one it has: the text goes in place (p may lie inside it).
    // The length is found in the source, before the copy lands.
    const size_t textLength = len > 0 ? lengthBeforeNul(p, static_cast<size_t>(len)) : 0;
    if (len > 0) std::memmove(buffer_.get(), p, static_cast<size_t>(len));
    buffer_[len] = 0;
    length_ = static_cast<int32_t>(textLength);
    cursor_ = buffer_.get();
    return true;
  }
  std::unique_ptr<char[]> fresh;
  if (cap <= kMaxCapacity) fresh.reset(new (std::nothrow) char[static_cast<size_t>(cap) + 1]);
  if (!fresh) {
    clear();
    return false;
  }
  // Copy first, free after: p may point into the old buffer.
  if (len > 0) std::memcpy(fresh.get(), p, static_cast<size_t>(len));
  fresh[len] = 0;
  const size_t textLength = ::strnlen(fresh.get(), static_cast<size_t>(len));
  buffer_ = std::move(fresh);
  capacity_ = static_cast<int32_t>(cap);
  length_ = static_cast<int32_t>(textLength);
  cursor_ = buffer_.get();
  return true;
}

// A null p clears the text and leaves room for len bytes when len is not negative. A negative len
// takes strlen(p), and a text longer than kMaxCapacity clears the string. A p equal to the
// buffer's start is the string's own text already in place, so nothing changes.
void KTString::assign(const char* p, int32_t len) {
  if (p && p == buffer_.get()) return;
  if (!p) {
    clear();
    if (len >= 0) reserve(len);
    return;
  }
  if (len < 0) {
    const size_t n = std::strlen(p);
    if (n > static_cast<size_t>(kMaxCapacity)) {
      clear();
      return;
    }
    len = static_cast<int32_t>(n);
  }
  rebuild(p, len);
}

void KTString::assign(const char* text) {
  if (!text) {
    clear();
    return;
  }
  assign(text, -1);
}

// Copies other.length() bytes, so anything after other's terminator stays behind; a source without
// a buffer clears this one.
void KTString::assign(const KTString& other) {
  if (&other == this) return;
  if (!other.buffer_) {
    clear();
    return;
  }
  assign(other.buffer_.get(), other.length());
}

void KTString::assignInt(int32_t v) { assign(std::to_string(v).c_str(), -1); }

// Re-reads length_ from the buffer after an outside writer, such as KTRegKey::readString, has
// filled data(). The scan covers capacity_ + 1 bytes, the whole allocation. The cursor is pulled
// back to the new end if it lay beyond it.
void KTString::takeLengthFromText() {
  length_ = buffer_ ? static_cast<int32_t>(::strnlen(buffer_.get(), static_cast<size_t>(capacity_) + 1)) : 0;
  if (buffer_ && capacity_ >= 0 && static_cast<size_t>(length_) > static_cast<size_t>(capacity_)) {
    // An outside writer filled the whole allocation; keep the terminator inside it.
    buffer_[capacity_] = 0;
    length_ = capacity_;
  }
  if (cursor_ && cursor_ > buffer_.get() + length_) cursor_ = buffer_.get() + length_;
}

// Counts characters, not bytes, as cp932::charCount counts them over the length_ bytes.
int32_t KTString::charCount() const {
  return buffer_ ? static_cast<int32_t>(cp932::charCount(buffer_.get(), static_cast<size_t>(length_))) : 0;
}

void KTString::append(const char* p, int32_t len) {
  if (len == 0) return;
  // Without a source, a negative len only rewinds the cursor. Otherwise room for length() + len
  // bytes is made and the text is emptied, which is how KTString(int32_t) gets an empty string
  // with room for n bytes.
  if (!p) {
    if (len < 0) {
      rewind();
      return;
    }
    const int64_t room = int64_t{length()} + len;
    if (room > kMaxCapacity) {
      clear();
      return;
    }
    reserve(static_cast<int32_t>(room));
    if (buffer_) {
      buffer_[0] = 0;
      length_ = 0;
      cursor_ = buffer_.get();
    }
    return;
  }
  size_t n = len < 0 ? std::strlen(p) : static_cast<size_t>(len);
  // Appending part of the own text: take a copy before the buffer may move.
  std::string copy;
  // The check spans the whole allocation, so bytes past the terminator also count as the string's
  // own. The copy matters because reserve may replace the buffer, which would leave p pointing
  // into freed memory.
  if (buffer_ && within(p, buffer_.get(), buffer_.get() + capacity_)) {
    copy.assign(p, n);
    p = copy.data();
  }
  // The length is re-read first, so text written through data() is appended to rather than
  // overwritten.
  if (buffer_) takeLengthFromText();
  const int64_t room = int64_t{length()} + static_cast<int64_t>(n);
  if (room > kMaxCapacity) {
    clear();
    return;
  }
  reserve(static_cast<int32_t>(room));
  if (!buffer_) return;
  // Writes n bytes after the text, but length_ grows only by those before a zero among them:
  // appending "a\0b" with len 3 adds 1 to the length.
  std::memcpy(buffer_.get() + length_, p, n);
  buffer_[length_ + static_cast<int64_t>(n)] = 0;
  length_ += static_cast<int32_t>(::strnlen(p, n));
  // Every append with a source leaves the cursor at the start.
  cursor_ = buffer_.get();
}

void KTString::append(const char* text) {
  if (text) append(text, -1);
}

void KTString::appendInt(int32_t v) { append(std::to_string(v).c_str(), -1); }

void KTString::appendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  appendFormatV(format, args);
  va_end(args);
}

void KTString::appendFormatV(const char* format, va_list args) {
  // Formatted first, so arguments that point into this string stay valid.
  const std::string formatted = platform::formatV(format ? format : "", args);
  // Same steps as append: the length is read from the buffer, the room is checked against
  // kMaxCapacity, and the bytes are copied with a terminator. Unlike append, the cursor keeps its
  // offset.
  if (buffer_) takeLengthFromText();
  const int64_t room = int64_t{length()} + static_cast<int64_t>(formatted.size());
  if (room > kMaxCapacity) {
    clear();
    return;
  }
  reserve(static_cast<int32_t>(room));
  if (!buffer_) return;
  std::memcpy(buffer_.get() + length_, formatted.data(), formatted.size());
  buffer_[length_ + static_cast<int64_t>(formatted.size())] = 0;
  length_ += static_cast<int32_t>(::strnlen(formatted.data(), formatted.size()));
}

void KTString::format(const char* format, ...) {
  clear();
  va_list args;
  va_start(args, format);
  appendFormatV(format, args);
  va_end(args);
}

// p is accepted anywhere from the buffer's start up to the terminator; otherwise the cursor stays
// and the result is false.
bool KTString::setCursor(const char* p) {
  if (!buffer_ || !p || !within(p, buffer_.get(), buffer_.get() + length_)) return false;
  cursor_ = buffer_.get() + (p - buffer_.get());
  return true;
}

int32_t KTString::cursorOffset() const {
  return cursor_ ? static_cast<int32_t>(cursor_ - buffer_.get()) : -1;
}

// The byte position an editing operation works at: a valid offset, else the cursor.
int32_t KTString::offsetFor(int32_t offset) const {
  // -1, and any offset outside 0..length(), select the cursor's offset, or 0 when there is no
  // cursor.
  if (offset != -1 && offset >= 0 && offset <= length()) return offset;
  return cursor_ ? static_cast<int32_t>(cursor_ - buffer_.get()) : 0;
}

// The text is rebuilt as head + text + tail through a scratch copy, and the cursor is placed right
// after the insertion: inserting "XY" at 2 into "abcd" gives "abXYcd" with the cursor at 4. A null
// text only moves the cursor to the position. A result past kMaxCapacity changes nothing and
// returns the old cursor. A failed rebuild returns nullptr with the string cleared.
char* KTString::insert(const char* text, int32_t offset) {
  const int32_t pos = offsetFor(offset);
  if (!text) {
    if (buffer_) cursor_ = buffer_.get() + pos;
    return cursor_;
  }
  const size_t n = std::strlen(text);
  if (int64_t{length()} + static_cast<int64_t>(n) > kMaxCapacity) return cursor_;
  std::string scratch;
  scratch.reserve(static_cast<size_t>(length()) + n);
  scratch.append(this->text(), static_cast<size_t>(pos));
  scratch.append(text, n);
  scratch.append(this->text() + pos);
  if (!rebuild(scratch.data(), static_cast<int32_t>(scratch.size()))) return nullptr;
  cursor_ = buffer_.get() + std::min<int64_t>(pos + static_cast<int64_t>(n), length_);
  return cursor_;
}

// Removes count bytes at the position and leaves the cursor there: erase(2, 1) on "abcdef" keeps
// "a", appends "def", and gives "adef" with the cursor at 1. A count greater than the length
// clears the string and returns nullptr; a negative count changes nothing.
char* KTString::erase(int32_t count, int32_t offset) {
  if (count > length()) {
    clear();
    return nullptr;
  }
  if (!buffer_ || count < 0) return cursor_;
  const int32_t pos = offsetFor(offset);
  std::string scratch(buffer_.get(), static_cast<size_t>(pos));
  if (count != 0 && int64_t{pos} + count <= length_) scratch.append(buffer_.get() + pos + count);
  if (!rebuild(scratch.data(), static_cast<int32_t>(scratch.size()))) return nullptr;
  cursor_ = buffer_.get() + pos;
  return cursor_;
}

// Replaces every non-overlapping match of from, found left to right at character starts, with to,
// or removes it when to is null: "a\\b\\c" with "\\" replaced by "/" becomes "a/b/c". Nothing is
// rebuilt when there is no match, and the cursor ends at the start. Any exception inside,
// including from the length check, leaves as KTException(0).
void KTString::replaceAll(const char* from, const char* to) {
  try {
    if (!from || !*from) return;
    rewind();
    if (!buffer_) return;
    const size_t fromLength = std::strlen(from);
    const char* text = buffer_.get();
    std::string scratch;
    // capacity_ serves only as a first guess; the scratch grows past it when to is longer than
    // from.
    scratch.reserve(static_cast<size_t>(capacity_));
    const char* rest = text;
    bool found = false;
    for (const char* hit = findText(rest, from, fromLength); hit; hit = findText(rest, from, fromLength)) {
      found = true;
      scratch.append(rest, static_cast<size_t>(hit - rest));
      if (to) scratch.append(to);
      rest = hit + fromLength;
    }
    if (!found) return;
    scratch.append(rest);
    // Checked before rebuild, whose int32_t length could not hold more.
    if (scratch.size() > static_cast<size_t>(kMaxCapacity)) throw std::length_error("text too long");
    rebuild(scratch.data(), static_cast<int32_t>(scratch.size()));
  } catch (...) {
    throw KTException(0);
  }
}

// Null from and to stand for the start and the end of the text, and reversed pointers are swapped.
// Both must lie between the buffer's start and the terminator; otherwise out is left unchanged.
void KTString::substring(const char* from, const char* to, KTString& out) const {
  if (!buffer_) {
    // The start and the end of an empty text.
    if (!from && !to) out.clear();
    return;
  }
  const char* begin = from ? from : buffer_.get();
  const char* end = to ? to : buffer_.get() + length_;
  if (std::less<const char*>()(end, begin)) std::swap(begin, end);
  const char* textEnd = buffer_.get() + length_;
  if (!within(begin, buffer_.get(), textEnd) || !within(end, buffer_.get(), textEnd)) return;
  // Through a copy: out may be this string.
  KTString part(begin, static_cast<int32_t>(end - begin));
  out = std::move(part);
}

char* KTString::rewind() {
  if (!buffer_) return nullptr;
  cursor_ = buffer_.get();
  return cursor_;
}

char* KTString::seekEnd() {
  if (!buffer_) return nullptr;
  cursor_ = buffer_.get() + length_;
  return cursor_;
}

// At the terminator the step is multiplied by zero, so repeated calls stay at the end instead of
// running past it.
char* KTString::nextChar() {
  if (!cursor_) return nullptr;
  cursor_ += charSize(cursor_) * (*cursor_ != 0);
  return cursor_;
}

// cp932::previousChar is given the buffer's start as the boundary to work from.
char* KTString::previousChar() {
  if (!cursor_) return nullptr;
  cursor_ = const_cast<char*>(cp932::previousChar(buffer_.get(), cursor_));
  return cursor_;
}

// Searches from the cursor itself, one character at a time, for c in charValue form (lead * 256 +
// trail for a double-byte character). A hit moves the cursor there; a miss returns nullptr and
// leaves the cursor. A c of 0 never matches.
char* KTString::findChar(uint32_t c) {
  if (!cursor_ || c == 0) return nullptr;
  for (char* p = cursor_; *p; p += charSize(p)) {
    if (charValue(p) == c) return cursor_ = p;
  }
  return nullptr;
}

// Finds the last match at or after the cursor; the cursor moves only when one is found.
char* KTString::findLastChar(uint32_t c) {
  if (!cursor_ || c == 0) return nullptr;
  char* last = nullptr;
  for (char* p = cursor_; *p; p += charSize(p)) {
    if (charValue(p) == c) last = p;
  }
  if (last) cursor_ = last;
  return last;
}

// Finds the first character from the cursor that is in set, and moves the cursor to it on a hit.
char* KTString::findAnyChar(const char* set) {
  if (!cursor_ || !set) return nullptr;
  for (char* p = cursor_; *p; p += charSize(p)) {
    if (inSet(charValue(p), set)) return cursor_ = p;
  }
  return nullptr;
}

// Steps single bytes and folds only ASCII letters. The first-byte check spares compareNoCase at
// most positions, and a hit moves the cursor.
char* KTString::findNoCase(const char* text) {
  if (!cursor_ || !text || !*text) return nullptr;
  const int32_t n = static_cast<int32_t>(std::min<size_t>(std::strlen(text), kMaxCapacity));
  const int first = asciiLower(byteAt(text));
  for (char* p = cursor_; *p; ++p) {
    if (asciiLower(byteAt(p)) == first && compareNoCase(p, text, n) == 0) return cursor_ = p;
  }
  return nullptr;
}

// Moves the cursor past characters in set. When nothing but them remains, the result is nullptr
// and the cursor stays. A null set skips nothing.
char* KTString::skipChars(const char* set) {
  if (!cursor_) return nullptr;
  char* p = cursor_;
  if (set) {
    while (*p && inSet(charValue(p), set)) p += charSize(p);
  }
  if (!*p) return nullptr;
  return cursor_ = p;
}

// Skips leading delimiters, takes the token up to the next delimiter or the end, and leaves the
// cursor on that delimiter for the next call to skip. With "," on ",ab,,c", the first call gives
// "ab", returns its start at offset 1 and leaves the cursor at 3; the second call gives "c".
// Returns nullptr when only delimiters remain. The start offset is taken before out is assigned.
char* KTString::nextToken(const char* delimiters, KTString& out) {
  if (!cursor_) return nullptr;
  const char* delims = delimiters ? delimiters : "";
  char* start = cursor_;
  while (*start && inSet(charValue(start), delims)) start += charSize(start);
  if (!*start) return nullptr;
  char* end = start;
  while (*end && !inSet(charValue(end), delims)) end += charSize(end);
  cursor_ = end;
  KTString token(start, static_cast<int32_t>(end - start));
  const int32_t startOffset = static_cast<int32_t>(start - buffer_.get());
  out = std::move(token);
  // out may be this string: its text is then the token and the cursor its start.
  return &out == this ? rewind() : buffer_.get() + startOffset;
}

// Compares the rest of the text from the cursor against text, case folded by cp932::compareNoCase;
// -1 without a cursor.
int KTString::compareAtCursor(const char* text) const {
  if (!cursor_) return -1;
  return cp932::compareNoCase(std::string_view(cursor_), std::string_view(text ? text : ""));
}

// A lead byte followed by a byte that is not a trail byte gives 0, the same as the terminator.
uint32_t KTString::charAtCursor() const {
  if (!cursor_) return 0;
  const uint8_t lead = byteAt(cursor_);
  if (!cp932::isLeadByte(lead)) return lead;
  const uint8_t trail = byteAt(cursor_ + 1);
  return cp932::isTrailByte(trail) ? lead * 256u + trail : 0;
}

// Every digit in the text counts, ASCII or full-width, and anything else is passed over; a minus
// sign anywhere negates the result. "1-2" gives -12, and "4294967297" wraps to 1.
int32_t KTString::toInt() const {
  if (isEmpty()) return 0;
  // Unsigned, so that long digit runs wrap at 32 bits instead of overflowing.
  uint32_t value = 0;
  bool negative = false;
  for (const char* p = buffer_.get(); *p; p += charSize(p)) {
    const uint32_t c = charValue(p);
    if (c >= '0' && c <= '9') {
      value = value * 10u + (c - '0');
    } else if (c >= kFullWidthZero && c <= kFullWidthNine) {
      value = value * 10u + (c - kFullWidthZero);
    } else if (c == '-' || c == kFullWidthMinus) {
      negative = true;
    }
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// Double-byte characters are skipped, and each digit or letter adds its value at base 16, so "1F"
// gives 1 * 16 + 15 = 31.
int32_t KTString::toHex() const {
  if (isEmpty()) return 0;
  uint32_t value = 0;
  for (const char* p = buffer_.get(); *p; p += charSize(p)) {
    if (charSize(p) == 2) continue;
    const uint32_t c = byteAt(p);
    if (c >= '0' && c <= '9') {
      value = value * 16u + (c - '0');
    } else if (c >= 'a' && c <= 'z') {
      value = value * 16u + (c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      value = value * 16u + (c - 'A' + 10);
    }
  }
  return static_cast<int32_t>(value);
}

// True when every character is a digit or a minus sign, ASCII or full-width, in any order; "-"
// alone passes.
bool KTString::isNumeric() const {
  if (isEmpty()) return false;
  for (const char* p = buffer_.get(); *p; p += charSize(p)) {
    const uint32_t c = charValue(p);
    const bool digit = (c >= '0' && c <= '9') || (c >= kFullWidthZero && c <= kFullWidthNine);
    if (!digit && c != '-' && c != kFullWidthMinus) return false;
  }
  return true;
}

// The buffer gets room for 260 bytes (capacity 320 after rounding) and takes at most 259 bytes of
// the name plus its terminator, so a longer name is cut. The cursor goes to the start.
void KTString::setToModuleFileName(void* module) {
  constexpr int32_t kRoom = 260;
  const std::string name = platform::moduleFileName(module);
  assign(nullptr, kRoom);
  if (!buffer_) return;
  const size_t n = std::min(name.size(), static_cast<size_t>(kRoom - 1));
  std::memcpy(buffer_.get(), name.data(), n);
  buffer_[n] = 0;
  takeLengthFromText();
  cursor_ = buffer_.get();
}

// wideChars is out's room in char16_t units, terminator included, so at most wideChars - 1
// converted units are copied. A null text gives nullptr; a null out, or no room, returns out as it
// was.
char16_t* toWide(const char* text, int32_t wideChars, char16_t* out) {
  if (!text) return nullptr;
  if (!out || wideChars <= 0) return out;
  const std::u16string wide = cp932::toUtf16(text);
  const size_t n = std::min(wide.size(), static_cast<size_t>(wideChars) - 1);
  std::copy_n(wide.data(), n, out);
  out[n] = 0;
  return out;
}

// Uses only the low byte of c and steps the text a byte at a time.
const char* findCharNoCase(const char* text, int c) {
  if (!text) return nullptr;
  const int wanted = asciiLower(c & 0xFF);
  for (const char* p = text; *p; ++p) {
    if (asciiLower(byteAt(p)) == wanted) return p;
  }
  return nullptr;
}

// Compares at most n bytes with ASCII letters folded, and stops early at a zero both texts share.
// The result is the difference of the folded byte values, so "abc" against "ABD" with n of 3 gives
// 'c' - 'd' = -1.
int compareNoCase(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int ca = asciiLower(byteAt(a + i));
    const int cb = asciiLower(byteAt(b + i));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}
