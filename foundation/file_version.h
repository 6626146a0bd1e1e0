// The version record that ends a program file of both programs: the player shows its own on the
// settings dialog's version page, the updater compares the installed program's with the new
// one's. A loader ignores bytes past an executable's sections, so a stamped program still runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/kt_string.h"

inline constexpr uint32_t kMaxFileVersionBytes = 256;

// out := the version text of a program file's version record; unchanged when it has none. The
// record ends the file: the text (code page 932, 1 to 256 bytes, no terminator), its length as
// an unsigned 32-bit little-endian number, then the 8 bytes "KTVERREC".
void readFileVersion(const char* path, KTString& out);

// The record that stamps a program file with version (1 to kMaxFileVersionBytes bytes), to be
// appended at its end; empty for a version of another length.
std::string fileVersionRecord(std::string_view version);
