// The settings-file reader: one key of one section per call, from a file found through the file
// layer (loose or inside an archive). Nothing is cached: every lookup reads and scans the whole
// file again.
//
// Syntax: "[name]" starts a section; a line whose first byte is "'" is a comment; any other line
// is "key", a run of TAB, space and "=", then the value up to the next TAB or the line's end.
// In key lines "\n" stands for a line feed and "\t" for a TAB. Key lines above the first header
// belong to every section; a section named twice is searched in both places; the first
// non-empty value in text order wins. Names compare without regard to case.
#pragma once

#include "foundation/kt_string.h"

// out receives the value; it keeps what it held (the caller's default) when the file cannot be
// opened or the key is not found. Returns whether a value was found.
bool readIniString(const char* section, const char* key, KTString& out, const char* fileName);
bool parseIniText(const char* section, const char* key, KTString& out, const KTString& text);
