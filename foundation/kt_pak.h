// .pak archives: a header, an index of named entries (plain, or packed with zlib) and the
// entries' data (each plain or packed). All numbers are unsigned 32-bit little-endian; names
// are CP932 bytes without terminator.
//
//   kind 0:  kind, count; the index follows directly; data offsets count from the file start.
//            entry: name length, name, offset, (ignored), size
//   kind 1:  kind, count, unpacked index size, packed index size; the zlib-packed index;
//            the data area. entry: name length, name, offset, (ignored), size, packed flag,
//            packed size; offsets count from the data area (16 + packed index size).
//   kind 2:  as kind 1 with a version number and a 256-byte block after the sizes; the data
//            area starts at 276 + packed index size.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_string.h"

class KTFile;

constexpr uint32_t kPakHeaderSize1 = 16;
constexpr uint32_t kPakHeaderSize2 = 276;

class KTPakHeader {
 public:
  virtual ~KTPakHeader();

  uint32_t kind = 0;
  uint32_t count = 0;
  uint32_t unpackedIndexSize = 0;
  uint32_t packedIndexSize = 0;
  uint32_t version = 0;
  std::array<uint8_t, 256> block{};
};

struct KTPakEntry {
  KTString name;
  uint32_t offset = 0;
  uint32_t size = 0;  // unpacked size for a packed entry
  uint32_t packed = 0;
  uint32_t packedSize = 0;
};

// Each reads from the file's image or stream; false on a short read (the fields read so far are
// kept). A name length larger than the bytes left is a short read: nothing that large is
// allocated.
bool readPakHeader(KTFile& file, KTPakHeader& header);
bool readPakEntry0(KTFile& file, KTPakEntry& entry);
bool readPakEntry(KTFile& file, KTPakEntry& entry);

// What is kept of the archives between opens (each folder's archive list, each archive's
// header, index and open streams) holds while the folder's and the archive's stamps stay the
// same; this drops it all.
void forgetArchiveIndexes();

// One archive as kept between opens (kt_pak.cpp).
struct PakArchive;
