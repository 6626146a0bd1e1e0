// Code page 932 on glibc's iconv "CP932".
//
// Bytes iconv rejects: 0x80, 0xA0 and 0xFD-0xFF, a lead byte whose pair is not a character
// (81 20, 85 40, ...) and a lead byte at the end of the text. Each such byte b converts on its
// own to the private-use code point U+F700 + b (U+F780-U+F7FF); the byte after a rejected lead
// byte starts the next character. Converting back turns U+F780-U+F7FF into the byte again, so
// CP932 -> Unicode -> CP932 keeps every byte. Two exceptions, both in the Unicode -> CP932
// direction: the characters CP932 holds twice (NEC and IBM extensions) come back as the form
// iconv chooses, and an escaped lead byte that would join the next byte into a real character
// is written as "?" instead, so a name from outside cannot smuggle a trail byte past a
// separator. Any other character CP932 lacks, and any malformed UTF-8 or UTF-16, becomes "?",
// the default character of the system's own conversion.
//
// Collation: texts compare character by character with the fold of compareNoCase (ASCII and
// full-width Latin letters fold to lower case; other characters by value, lead * 256 + trail);
// texts equal under that fold are ordered by their bytes (unsigned), so "A" < "a" and the order
// is total: collate returns 0 only for identical texts. Punctuation and digits therefore sort
// before letters ("_" is 0x5F, "a" 0x61), and single-byte characters before double-byte ones.
#include "platform/text/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace platform::cp932 {

namespace {

static_assert(sizeof(wchar_t) == 4, "iconv WCHAR_T is taken as UTF-32");

constexpr char32_t kEscapeBase = 0xF700;
constexpr char32_t kInvalid = 0xFFFFFFFF;  // malformed UTF-8 or UTF-16, written as "?"

constexpr bool isEscape(char32_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

// One pair of iconv descriptors per thread: a descriptor keeps shift state and is not safe to
// share between threads.
class Converters {
 public:
  Converters() : toWide_(open("WCHAR_T", "CP932")), fromWide_(open("CP932", "WCHAR_T")) {}
  ~Converters() {
    iconv_close(toWide_);
    iconv_close(fromWide_);
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;

  iconv_t toWide() const { return toWide_; }
  iconv_t fromWide() const { return fromWide_; }

 private:
  static iconv_t open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to +
                               " (are glibc's gconv modules installed?)");
    }
    return cd;
  }

  iconv_t toWide_;
  iconv_t fromWide_;
};

Converters& converters() {
  thread_local Converters c;
  return c;
}

// Character at text[i]: a lead byte with a non-zero byte after it forms a double-byte
// character, as nextChar walks.
struct Char {
  uint32_t value;
  size_t length;
};

Char charAt(std::string_view text, size_t i) {
  const auto b = static_cast<uint8_t>(text[i]);
  if (isLeadByte(b) && i + 1 < text.size() && text[i + 1] != '\0') {
    return {static_cast<uint32_t>(b) << 8 | static_cast<uint8_t>(text[i + 1]), 2};
  }
  return {b, 1};
}

uint32_t fold(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c >= 0x8260 && c <= 0x8279) return c + (0x8281 - 0x8260);  // Ａ-Ｚ -> ａ-ｚ
  return c;
}

int sign(int64_t v) { return (v > 0) - (v < 0); }

// CP932 -> code points, lone bytes escaped. Sets *allMapped when nothing needed escaping.
std::u32string decode(std::string_view text, bool* allMapped = nullptr) {
  std::u32string out;
  out.reserve(text.size());
  if (allMapped) *allMapped = true;
  iconv_t cd = converters().toWide();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // CP932 never yields more code points than it has bytes.
  std::vector<wchar_t> buffer(text.size() + 1);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(buffer.data());
    size_t outLeft = buffer.size() * sizeof(wchar_t);
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    const size_t produced = (buffer.size() * sizeof(wchar_t) - outLeft) / sizeof(wchar_t);
    for (size_t k = 0; k < produced; ++k) out.push_back(static_cast<char32_t>(buffer[k]));
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    // EILSEQ or EINVAL: the byte at `in` starts no character; escape it alone.
    out.push_back(kEscapeBase + static_cast<uint8_t>(*in));
    if (allMapped) *allMapped = false;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

bool formsCharacter(char lead, char trail) {
  if (!isLeadByte(static_cast<uint8_t>(lead)) || trail == '\0') return false;
  const char pair[2] = {lead, trail};
  bool mapped = false;
  decode(std::string_view(pair, 2), &mapped);
  return mapped;
}

// Code points -> CP932. Returns false at the first character that has no exact form when
// strict, else writes "?" for it.
bool encode(const std::u32string& cps, std::string& out, bool strict) {
  out.clear();
  out.reserve(cps.size() * 2);
  std::vector<size_t> escapedLeads;
  iconv_t cd = converters().fromWide();
  std::vector<char> buffer;
  size_t i = 0;
  while (i < cps.size()) {
    const char32_t c = cps[i];
    if (isEscape(c)) {
      const auto b = static_cast<uint8_t>(c - kEscapeBase);
      if (isLeadByte(b)) escapedLeads.push_back(out.size());
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (c == kInvalid || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      if (strict) return false;
      out.push_back('?');
      ++i;
      continue;
    }
    // A run of ordinary code points goes through iconv in one call.
    size_t end = i;
    while (end < cps.size() && !isEscape(cps[end]) && cps[end] != kInvalid &&
           !(cps[end] >= 0xD800 && cps[end] <= 0xDFFF) && cps[end] <= 0x10FFFF) {
      ++end;
    }
    std::vector<wchar_t> run(cps.begin() + i, cps.begin() + end);
    buffer.resize(run.size() * 2 + 4);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(run.data());
    size_t inLeft = run.size() * sizeof(wchar_t);
    while (inLeft > 0) {
      char* outPtr = buffer.data();
      size_t outLeft = buffer.size();
      const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
      const int err = errno;
      out.append(buffer.data(), buffer.size() - outLeft);
      if (r != static_cast<size_t>(-1)) break;
      if (err == E2BIG) continue;
      if (strict) return false;
      out.push_back('?');
      in += sizeof(wchar_t);
      inLeft -= sizeof(wchar_t);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    i = end;
  }
  for (size_t pos : escapedLeads) {
    if (pos + 1 < out.size() && formsCharacter(out[pos], out[pos + 1])) {
      if (strict) return false;
      out[pos] = '?';
    }
  }
  return true;
}

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    }
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<uint8_t>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = cp << 6 | (b & 0x3F);
    }
    if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(kInvalid);
      ++i;
    }
  }
  return out;
}

std::u32string decodeUtf16(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10 | (char32_t(s[i + 1]) - 0xDC00)));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(kInvalid);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

}  // namespace

const char* nextChar(const char* p) {
  if (*p == '\0') return p;
  if (isLeadByte(static_cast<uint8_t>(*p)) && p[1] != '\0') return p + 2;
  return p + 1;
}

const char* previousChar(const char* begin, const char* p) {
  if (p <= begin) return begin;
  // A byte that is no lead byte always ends a character, so the walk can start just after
  // the nearest one before p - 1 instead of at begin.
  const char* q = p - 1;
  while (q > begin && isLeadByte(static_cast<uint8_t>(q[-1]))) --q;
  for (;;) {
    const char* next = nextChar(q);
    if (next >= p || next == q) return q;
    q = next;
  }
}

size_t charCount(const char* p, size_t len) {
  const std::string_view text(p, len);
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += charAt(text, i).length) ++count;
  return count;
}

int compareNoCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const Char ca = charAt(a, i);
    const Char cb = charAt(b, j);
    const uint32_t fa = fold(ca.value);
    const uint32_t fb = fold(cb.value);
    if (fa != fb) return fa < fb ? -1 : 1;
    i += ca.length;
    j += cb.length;
  }
  return sign(static_cast<int64_t>(a.size() - i) - static_cast<int64_t>(b.size() - j));
}

int compareNoCaseN(const char* a, const char* b, size_t n) {
  // A double-byte character cut by n counts as its lead byte alone.
  return compareNoCase(std::string_view(a, strnlen(a, n)), std::string_view(b, strnlen(b, n)));
}

void foldCase(std::string_view text, std::string& out) {
  // The fold is never longer than the text: written in place, cut to its length after.
  const size_t start = out.size();
  out.resize(start + text.size());
  char* o = out.data() + start;
  for (size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size()) {  // eight ASCII bytes, the common case, at once
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080u) == 0) {
        word = foldAsciiWord(word);
        std::memcpy(o, &word, 8);  // o is never past text's offset i: the fold is no longer
        o += 8;
        i += 8;
        continue;
      }
    }
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {  // ASCII, the common case
      *o++ = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      ++i;
      continue;
    }
    const Char c = charAt(text, i);
    const uint32_t f = fold(c.value);
    if (c.length == 2) *o++ = static_cast<char>(f >> 8);
    *o++ = static_cast<char>(f & 0xFF);
    i += c.length;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

int collate(std::string_view a, std::string_view b) {
  if (const int r = compareNoCase(a, b)) return r;
  const size_t n = std::min(a.size(), b.size());
  if (const int r = std::memcmp(a.data(), b.data(), n)) return r < 0 ? -1 : 1;
  return sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

std::u32string toUtf32(std::string_view cp932Text) { return decode(cp932Text); }

std::string toUtf8(std::string_view cp932Text) {
  std::string out;
  out.reserve(cp932Text.size() * 3 / 2);
  for (char32_t c : decode(cp932Text)) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string toUtf16(std::string_view cp932Text) {
  std::u16string out;
  out.reserve(cp932Text.size());
  for (char32_t c : decode(cp932Text)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::string fromUtf8(std::string_view utf8Text) {
  std::string out;
  encode(decodeUtf8(utf8Text), out, false);
  return out;
}

std::string fromUtf16(std::u16string_view utf16Text) {
  std::string out;
  encode(decodeUtf16(utf16Text), out, false);
  return out;
}

std::optional<std::string> tryFromUtf8(std::string_view utf8Text) {
  std::string out;
  if (!encode(decodeUtf8(utf8Text), out, true)) return std::nullopt;
  return out;
}

bool isValid(std::string_view cp932Text) {
  bool mapped = false;
  decode(cp932Text, &mapped);
  return mapped;
}

}  // namespace platform::cp932
