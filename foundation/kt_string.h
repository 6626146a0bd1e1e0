// KTString: the one text type of both programs. A growable byte string of code page 932
// text with a parse position (the cursor) that the search and tokenising walks move.
//
// Capacity rule: room for n bytes gives capacity (n & ~63) + 64. Appending only grows the
// buffer; the operations that rebuild the whole text (assign, insert, erase, replaceAll)
// start from a fresh buffer sized by the same rule for the new length. The length always
// equals the byte count up to the first zero byte.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string_view>


class KTFile;

class KTString {
 public:
  KTString();
  KTString(const char* p, int32_t len);
  // Empty text with room for n bytes.
  explicit KTString(int32_t n);
  KTString(const KTString& other);
  // Moving hands the buffer over; the source is left empty.
  KTString(KTString&& other) noexcept;
  KTString& operator=(const KTString& other);
  KTString& operator=(KTString&& other) noexcept;
  virtual ~KTString();

  // Storage.
  // len -1: up to p's zero byte. p null with len >= 0: empty text with room for len bytes.
  void assign(const char* p, int32_t len);
  void assign(const char* text);
  void assign(const KTString& other);
  void assignInt(int32_t v);
  void clear();
  void reserve(int32_t n);
  int32_t capacity() const { return capacity_; }
  bool isEmpty() const { return !buffer_ || buffer_[0] == 0; }
  int32_t length() const { return buffer_ ? length_ : 0; }
  int32_t charCount() const;

  // The text: never null ("" without buffer).
  const char* text() const { return buffer_ ? buffer_.get() : ""; }
  std::string_view view() const { return std::string_view(text(), static_cast<size_t>(length())); }
  // The buffer itself (null without one), for outside writers that fill it in place; they
  // call takeLengthFromText afterwards.
  char* data() { return buffer_.get(); }
  const char* data() const { return buffer_.get(); }
  void takeLengthFromText();

  // Appending: the cursor goes to the start of the text afterwards.
  // len -1: up to p's zero byte; len 0: nothing. p null with len >= 0: room for
  // length + len bytes and an empty text; p null with len -1: only places the cursor.
  void append(const char* p, int32_t len);
  void append(const char* text);
  void appendInt(int32_t v);
  // printf-style; the cursor only moves along with the buffer.
  void appendFormat(const char* format, ...);
  void appendFormatV(const char* format, va_list args);
  // clear, then appendFormatV; the cursor ends at the start.
  void format(const char* format, ...);

  // Editing at a byte offset (-1: at the cursor). Each returns the new cursor.
  // The cursor ends just behind the inserted text.
  char* insert(const char* text, int32_t offset);
  // count 0, or a count running past the end, cuts the text at the position; a count larger
  // than the whole text empties the string and returns null.
  char* erase(int32_t count, int32_t offset);
  // Every occurrence, left to right and never overlapping; to null removes them.
  void replaceAll(const char* from, const char* to);
  // The bytes between two positions of the text (null: start or end) into out.
  void substring(const char* from, const char* to, KTString& out) const;

  // The cursor: a position from the first byte to the terminating zero; null without buffer.
  char* cursor() const { return cursor_; }
  // Moves the cursor to p when p lies within the text; returns whether it did.
  bool setCursor(const char* p);
  // Offset of the cursor from the start of the text; -1 without cursor.
  int32_t cursorOffset() const;

  // Cursor walks: each returns the new cursor, or null when nothing was found (the cursor
  // then stays). With a null cursor they find nothing.
  char* rewind();
  char* seekEnd();
  char* nextChar();
  char* previousChar();
  // c is a byte value or a double-byte value (lead * 256 + trail).
  char* findChar(uint32_t c);
  char* findLastChar(uint32_t c);
  char* findAnyChar(const char* set);
  // ASCII letters compared without case, byte by byte.
  char* findNoCase(const char* text);
  // Past a run of characters of the set; null when only such characters remain.
  char* skipChars(const char* set);
  // Skips delimiters, copies the next token into out and leaves the cursor on the delimiter
  // that ended it; returns the token's start, or null when only delimiters remain.
  char* nextToken(const char* delimiters, KTString& out);
  // Case-insensitive comparison of the text from the cursor on with text (single-byte and
  // full-width letters); -1 without cursor.
  int compareAtCursor(const char* text) const;
  // The character at the cursor (lead * 256 + trail for a double-byte one); 0 when the trail
  // byte is invalid or there is no cursor.
  uint32_t charAtCursor() const;

  // Conversions. Both wrap at 32 bits.
  int32_t toInt() const;
  int32_t toHex() const;
  bool isNumeric() const;
  // Replaces the text by file.size() bytes read from the file's current position (with the
  // save-stream readers, save_stream.h).
  void readAll(KTFile& file);
  // Replaces the text by the module's full file name (a platform::ModuleHandle; null: the
  // program itself), cut to fit room for 260 bytes as the system call does; the cursor goes to
  // the start.
  void setToModuleFileName(void* module);

  // The longest text it holds, in bytes.
  static constexpr int64_t kMaxCapacity = INT32_MAX - 1;

 private:
  // Rebuilds the text from len bytes of p into a fresh buffer (capacity by the rule for len);
  // p may point into the own buffer. Returns false when the allocation failed.
  bool rebuild(const char* p, int32_t len);
  int32_t offsetFor(int32_t offset) const;

  std::unique_ptr<char[]> buffer_;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
  char* cursor_ = nullptr;
};

// Converts a zero-terminated text of the system code page into out (wideChars characters of
// room, the terminating zero included; longer text is cut). Returns out, or null for a null text.
char16_t* toWide(const char* text, int32_t wideChars, char16_t* out);

// The first byte of text equal to c without regard to ASCII case; null when none.
const char* findCharNoCase(const char* text, int c);

// Compares at most n bytes without regard to ASCII case; 0 when equal or both end together.
int compareNoCase(const char* a, const char* b, int32_t n);
