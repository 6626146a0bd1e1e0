// printf-style formatting that understands the Windows size prefixes the programs use:
// "I64" (64-bit integer), "I32", "h" (narrow text for %S/%C, short for integers),
// "l" (wide text for %s/%c), %S (wide text, given as const char16_t*) and %C (wide character),
// on top of vsnprintf.
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

std::string formatV(const char* format, va_list args);
// No printf attribute: the compiler does not know the Windows size prefixes.
std::string format(const char* format, ...);

// Writes at most size bytes including the terminating zero; returns the length the whole
// result has (as vsnprintf does).
int formatInto(char* out, size_t size, const char* format, va_list args);

}  // namespace platform
