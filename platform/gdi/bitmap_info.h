// The header records of device-independent bitmaps: the 40-byte info header of BMP files and
// memory pictures, the colour-table entry, and the rules that follow from the header (row
// stride, colour-table size). The layouts are those of the BMP file format.
#pragma once

#include <cstdint>

namespace platform {

struct BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // positive: rows stored bottom-up; negative: top-down
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t colorsUsed;
  uint32_t colorsImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
static_assert(sizeof(RgbQuad) == 4);

// An info header with room for the largest colour table.
struct BitmapInfo {
  BitmapInfoHeader header;
  RgbQuad colors[256];
};
static_assert(sizeof(BitmapInfo) == 1064);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// Colour-table usage of a section or a copy.
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t DIB_PAL_COLORS = 1;

// Bytes per row: rows are padded to a multiple of four bytes. In 64 bits, so that no width
// read from a file can overflow it; negative for a negative width.
constexpr int64_t dibStride(int64_t width, int64_t bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

// Entries of the colour table that follows a header: the used-colours field (one less with
// bit-field compression) when the header has that field and it is set, else 2^bitCount up to
// 8 bits per pixel, else none.
constexpr uint32_t colorTableEntries(const BitmapInfoHeader& h) {
  if (h.size >= 36 && h.colorsUsed != 0) {
    return h.compression == BI_BITFIELDS ? h.colorsUsed - 1 : h.colorsUsed;
  }
  return h.bitCount <= 8 ? 1u << h.bitCount : 0;
}

}  // namespace platform
