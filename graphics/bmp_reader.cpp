// The BMP reader: the header and colour table are checked against what the file holds, the
// pixel rows are kept exactly as stored.
#include <cstring>

#include "graphics/dib_image.h"
#include "graphics/picture_source.h"

namespace {

uint32_t u32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

void DibImage::readBmp(DibImage& picture, PictureSource& file) {
  constexpr size_t kFileHeader = 14;
  constexpr size_t kInfoHeader = sizeof(platform::BitmapInfoHeader);
  uint8_t fileHeader[kFileHeader];
  platform::BitmapInfoHeader info;
  if (!file.seek(0) || file.read(fileHeader, kFileHeader) != kFileHeader ||
      file.read(&info, kInfoHeader) != kInfoHeader) {
    return;
  }
  const uint32_t fileSize = u32(fileHeader + 2);
  const uint32_t pixelOffset = u32(fileHeader + 10);
  // Shorter (core) headers have another layout; larger ones are read for their first 40 bytes,
  // with the colour table behind the whole header.
  if (info.size < kInfoHeader || info.width <= 0 || info.height == 0 ||
      info.height == INT32_MIN) {
    return;
  }
  const uint32_t entries = platform::colorTableEntries(info);
  const uint64_t tableOffset = kFileHeader + uint64_t{info.size};
  if (entries > 256 || tableOffset + uint64_t{entries} * 4 > file.size()) return;

  // The rows must all be there: the header's pixel size is at least stride x |height|, and the
  // file really holds that many bytes.
  PictureMemory header = PictureMemory::commit(sizeof(platform::BitmapInfo));
  std::memcpy(header.data(), &info, kInfoHeader);
  reinterpret_cast<platform::BitmapInfo*>(header.data())->header.size = kInfoHeader;
  const int64_t need = rowBytesFor(info.width, info.height, info.bitCount);
  if (need < 0 || int64_t{fileSize} - int64_t{pixelOffset} < need) return;
  if (entries != 0) {
    if (!file.seek(tableOffset) ||
        file.read(header.data() + kInfoHeader, size_t{entries} * 4) != size_t{entries} * 4) {
      return;
    }
  }
  PictureMemory bits = PictureMemory::commit(static_cast<size_t>(need));
  if (!file.seek(pixelOffset) || file.read(bits.data(), bits.size()) != bits.size()) return;
  // A memory picture whatever the class: no device context, no alpha plane.
  if (picture.DibImage::attach(std::move(header), std::move(bits))) {
    picture.palette_ = picture.header()->colors;
  }
}
