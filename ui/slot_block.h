// The fields of the windows' blocks of the slot file: little-endian 32-bit integers and texts
// (a 32-bit byte count, then the bytes). Every write is checked, so a memory image that is too
// small fails like a full disk; a short read is damage.
#pragma once

#include <cstdint>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/kt_string.h"
#include "foundation/save_stream.h"

namespace slot_block {

using ::readInt32;
using ::writeInt32;

inline void writeBytes(KTFile& file, const void* p, uint32_t n) {
  if (n && file.write(p, n) != n) throwWriteFailed();
}

inline void writeText(KTFile& file, const KTString& text) {
  writeInt32(file, text.length());
  writeBytes(file, text.text(), static_cast<uint32_t>(text.length()));
}

}  // namespace slot_block
