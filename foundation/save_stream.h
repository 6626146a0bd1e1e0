// The two pieces every save file is built from, little-endian:
//   text         u32 byte count n, then the n bytes without terminator (readString reads it)
//   flag vector  u32 element count n, then n bytes, 1 for a non-zero element and 0 otherwise
// In memory a flag vector is a growable array of 32-bit integers.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kt_file.h"
#include "foundation/kt_string.h"

// Count, then bytes (none when the text is empty; a null text is written as empty). A short
// write, to a memory image too, raises KTErrorException "ファイル書込に失敗しました。".
void writeString(const char* text, KTFile& file);
void writeString(const KTString& text, KTFile& file);
// Reads one saved text: a 32-bit little-endian byte count, then that many bytes. A count of
// 0, or a file that is not open, gives an empty string; a count that the file cannot
// deliver is damage and raises KTErrorException.
void readString(KTFile& file, KTString& out);
// Reads past one saved text as readString reads it, with the same damage, keeping nothing.
void skipString(KTFile& file);
// A saved text of a file in memory mode where it lies in the image: its count of bytes as
// stored, of which KTString::assign, as readString, keeps those before a NUL. Any other file
// reads it into spare, which the view then shows. Damage raises as readString does.
std::string_view readStringInPlace(KTFile& file, KTString& spare);

// One little-endian 32-bit integer. Every byte must be taken, a memory image's too: a short
// write raises "ファイル書込に失敗しました。", a short read is damage.
void writeInt32(KTFile& file, int32_t value);
int32_t readInt32(KTFile& file);

void writeFlags(const std::vector<int32_t>& flags, KTFile& file);
// Replaces flags by the stored vector, each element the stored byte's value. A count larger
// than the bytes left is damage (KTErrorException); a file that is not open gives no flags.
void readFlags(KTFile& file, std::vector<int32_t>& flags);
// dst becomes src with every element turned into 0 or 1, padded with zeros to dst's previous
// length when that was longer.
void assignFlags(std::vector<int32_t>& dst, const std::vector<int32_t>& src);
