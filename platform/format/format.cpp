// Each conversion is parsed here and its argument fetched with the type the Windows runtime
// would take; the conversion itself is then printed by vsnprintf with a standard spec. Sizes:
// no prefix, "l", "I32" and "w" on integers are 32 bits (Windows' long is 32-bit); "I64",
// "ll" and "j" are 64 bits; "I", "z" and "t" the size of a pointer; "h" and "hh" short and
// char. "L" on a floating conversion is still a double, as on Windows; "F" and "N" (far and
// near) are ignored. Text: %s and %c are narrow unless "l" or "w" makes them wide; %S and %C
// are wide (const char16_t*, char16_t) unless "h" makes them narrow. Wide text becomes code
// page 932; its precision counts UTF-16 units and its width the bytes printed. A null text
// prints "(null)", cut to the precision. %p prints the pointer's hex digits in upper case,
// zero-filled to its full size. %n writes nothing (its argument is consumed): Windows refuses
// it by default, and the programs never use it. A conversion outside these is copied as it
// stands and consumes no argument.
#include "platform/format/format.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/text/cp932.h"

namespace platform {

namespace {

enum class Size { kDefault, kChar, kShort, k32, k64, kPointer, kWide, kNarrow };

// Appends one conversion printed by vsnprintf.
void appendSpec(std::string& out, const char* spec, ...) __attribute__((format(printf, 2, 3)));
void appendSpec(std::string& out, const char* spec, ...) {
  char small[256];
  va_list args;
  va_start(args, spec);
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(small, sizeof small, spec, args);
  va_end(args);
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
  } else if (n > 0) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, spec, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

int parseNumber(const char*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    const int digit = *p++ - '0';
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
  }
  return value;
}

Size parseSize(const char*& p) {
  for (;;) {
    switch (*p) {
      case 'F':  // far and near pointers of 16-bit days
      case 'N':
        ++p;
        continue;
      case 'I':
        if (p[1] == '6' && p[2] == '4') {
          p += 3;
          return Size::k64;
        }
        if (p[1] == '3' && p[2] == '2') {
          p += 3;
          return Size::k32;
        }
        ++p;
        return Size::kPointer;
      case 'h':
        if (p[1] == 'h') {
          p += 2;
          return Size::kChar;
        }
        ++p;
        return Size::kShort;
      case 'l':
        if (p[1] == 'l') {
          p += 2;
          return Size::k64;
        }
        ++p;
        return Size::kWide;  // 32-bit for integers, wide for text
      case 'w':
        ++p;
        return Size::kWide;
      case 'j':
        ++p;
        return Size::k64;
      case 'z':
      case 't':
        ++p;
        return Size::kPointer;
      case 'L':
        ++p;
        return Size::kDefault;
      default:
        return Size::kDefault;
    }
  }
}

struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;

  // "%" flags width [precision] then the given tail ("lld", "s", ...).
  std::string build(const char* tail, bool withPrecision = true) const {
    std::string s = "%";
    s += flags;
    if (width >= 0) s += std::to_string(width);
    if (withPrecision && precision >= 0) {
      s += '.';
      s += std::to_string(precision);
    }
    s += tail;
    return s;
  }
};

void appendText(std::string& out, const Spec& spec, std::string_view text) {
  const std::string owned(text);
  appendSpec(out, spec.build("s", false).c_str(), owned.c_str());
}

void appendWideText(std::string& out, const Spec& spec, const char16_t* text) {
  if (!text) {
    std::string_view null = "(null)";
    if (spec.precision >= 0) null = null.substr(0, static_cast<size_t>(spec.precision));
    appendText(out, spec, null);
    return;
  }
  size_t len = 0;
  while (text[len] != 0 && (spec.precision < 0 || len < static_cast<size_t>(spec.precision))) ++len;
  appendText(out, spec, cp932::fromUtf16(std::u16string_view(text, len)));
}

void appendWideChar(std::string& out, const Spec& spec, char16_t c) {
  appendText(out, spec, cp932::fromUtf16(std::u16string_view(&c, 1)));
}

}  // namespace

std::string formatV(const char* format, va_list args) {
  std::string out;
  if (!format) return out;
  va_list ap;
  va_copy(ap, args);
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* next = std::strchr(p, '%');
      const size_t n = next ? static_cast<size_t>(next - p) : std::strlen(p);
      out.append(p, n);
      p += n;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    Spec spec;
    while (*p && std::strchr("-+ #0", *p)) spec.flags.push_back(*p++);
    if (*p == '*') {
      ++p;
      spec.width = va_arg(ap, int);
      if (spec.width < 0) {
        spec.flags.push_back('-');
        spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
      }
    } else if (*p >= '0' && *p <= '9') {
      spec.width = parseNumber(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        spec.precision = va_arg(ap, int);
        if (spec.precision < 0) spec.precision = -1;
      } else {
        spec.precision = parseNumber(p);
      }
    }
    const Size size = parseSize(p);
    const char conversion = *p;
    if (conversion == '\0') {
      out.append(start);
      break;
    }
    ++p;
    switch (conversion) {
      case 'd':
      case 'i': {
        long long v;
        switch (size) {
          case Size::k64:
            v = va_arg(ap, long long);
            break;
          case Size::kPointer:
            v = va_arg(ap, ptrdiff_t);
            break;
          case Size::kShort:
            v = static_cast<short>(va_arg(ap, int));
            break;
          case Size::kChar:
            v = static_cast<signed char>(va_arg(ap, int));
            break;
          default:
            v = va_arg(ap, int);
            break;
        }
        const char tail[] = {'l', 'l', conversion, '\0'};
        appendSpec(out, spec.build(tail).c_str(), v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        switch (size) {
          case Size::k64:
            v = va_arg(ap, unsigned long long);
            break;
          case Size::kPointer:
            v = va_arg(ap, size_t);
            break;
          case Size::kShort:
            v = static_cast<unsigned short>(va_arg(ap, unsigned));
            break;
          case Size::kChar:
            v = static_cast<unsigned char>(va_arg(ap, unsigned));
            break;
          default:
            v = va_arg(ap, unsigned);
            break;
        }
        const char tail[] = {'l', 'l', conversion, '\0'};
        appendSpec(out, spec.build(tail).c_str(), v);
        break;
      }
      case 'c':
      case 'C': {
        const int v = va_arg(ap, int);
        const bool wide = size == Size::kWide || (conversion == 'C' && size != Size::kShort);
        if (wide) {
          appendWideChar(out, spec, static_cast<char16_t>(v));
        } else {
          appendSpec(out, spec.build("c", false).c_str(), v);
        }
        break;
      }
      case 's':
      case 'S': {
        const bool wide = size == Size::kWide || (conversion == 'S' && size != Size::kShort);
        if (wide) {
          appendWideText(out, spec, va_arg(ap, const char16_t*));
        } else {
          const char* text = va_arg(ap, const char*);
          appendSpec(out, spec.build("s").c_str(), text ? text : "(null)");
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const double v = va_arg(ap, double);
        const char tail[] = {conversion, '\0'};
        appendSpec(out, spec.build(tail).c_str(), v);
        break;
      }
      case 'p': {
        const auto v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
        char digits[2 * sizeof(uintptr_t) + 1];
        snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(uintptr_t)),
                 static_cast<unsigned long long>(v));
        appendText(out, spec, digits);
        break;
      }
      case 'n':
        (void)va_arg(ap, void*);
        break;
      default:
        out.append(start, static_cast<size_t>(p - start));
        break;
    }
  }
  va_end(ap);
  return out;
}

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = formatV(format, args);
  va_end(args);
  return out;
}

int formatInto(char* out, size_t size, const char* format, va_list args) {
  const std::string text = formatV(format, args);
  if (size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size());
}

}  // namespace platform
