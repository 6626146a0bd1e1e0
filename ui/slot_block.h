// The fields of the windows' blocks of the slot file: little-endian 32-bit integers and texts
// (a 32-bit byte count, then the bytes). Every write is checked, so a memory image that is too
// small fails like a full disk; a short read is damage.
#pragma once

#include <cstdint>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/kt_string.h"

namespace slot_block {

// "ファイル書込に失敗しました。"
inline constexpr char kWriteFailed[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x8f\x91\x8d\x9e\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

inline void writeBytes(KTFile& file, const void* p, uint32_t n) {
  if (n && file.write(p, n) != n) throw KTErrorException(kWriteFailed);
}

inline void writeInt32(KTFile& file, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const uint8_t word[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  writeBytes(file, word, 4);
}

inline void writeText(KTFile& file, const KTString& text) {
  writeInt32(file, text.length());
  writeBytes(file, text.text(), static_cast<uint32_t>(text.length()));
}

inline int32_t readInt32(KTFile& file) {
  uint8_t word[4];
  if (file.read(4, word) != 4) throwDamagedData();
  return static_cast<int32_t>(word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24);
}

}  // namespace slot_block
