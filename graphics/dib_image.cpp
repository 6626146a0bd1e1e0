#include "graphics/dib_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/device_context.h"

using platform::BitmapInfo;
using platform::BitmapInfoHeader;

namespace {

bool supportedDepth(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

int64_t DibImage::rowBytesFor(int64_t width, int64_t height, int64_t bitsPerPixel) {
  int64_t rows = height < 0 ? -height : height;
  if (width < 0 || bitsPerPixel < 0 || bitsPerPixel > 64) return -1;
  int64_t stride = platform::dibStride(width, bitsPerPixel);
  if (stride != 0 && rows > kMaxPixelBytes / stride) return -1;
  return stride * rows;
}

DibImage::DibImage() = default;

DibImage::~DibImage() { freeMemory(); }

void DibImage::freeMemory() {
  header_.reset();
  ownedBits_.reset();
  bits_ = nullptr;
  palette_ = nullptr;
  stride_ = 0;
}

void DibImage::release() { freeMemory(); }

void DibImage::createHeader(int32_t width, int32_t height, int32_t bitsPerPixel) {
  PictureMemory block = PictureMemory::commit(sizeof(BitmapInfo));
  auto* info = reinterpret_cast<BitmapInfo*>(block.data());
  info->header.size = sizeof(BitmapInfoHeader);
  info->header.width = width;
  info->header.height = height;
  info->header.planes = 1;
  info->header.bitCount = static_cast<uint16_t>(bitsPerPixel);
  info->header.compression = platform::BI_RGB;
  header_ = std::move(block);
  palette_ = header()->colors;
}

void DibImage::adoptHeader(PictureMemory header) {
  if (header.size() < sizeof(BitmapInfo)) {
    // Kernels index the colour table with any byte value: keep all 256 entries addressable.
    PictureMemory full = PictureMemory::commit(sizeof(BitmapInfo));
    std::memcpy(full.data(), header.data(), header.size());
    header = std::move(full);
  }
  header_ = std::move(header);
}

int64_t DibImage::pixelBytes() const {
  const BitmapInfo* info = header();
  if (!info) return -1;
  const BitmapInfoHeader& h = info->header;
  if (!supportedDepth(h.bitCount)) return -1;
  return rowBytesFor(h.width, h.height, h.bitCount);
}

bool DibImage::create(int32_t width, int32_t height, int32_t bitsPerPixel) {
  release();
  if (height < 0 || !supportedDepth(bitsPerPixel) ||
      rowBytesFor(width, height, bitsPerPixel) < 0) {
    return false;
  }
  createHeader(width, height, bitsPerPixel);
  int64_t size = pixelBytes();
  if (size == 0) return true;
  ownedBits_ = PictureMemory::commit(static_cast<size_t>(size));
  bits_ = ownedBits_.data();
  computeStride();
  if (bitsPerPixel == 8) {
    palette_[0] = {0, 0, 0, 0};
    palette_[255] = {255, 255, 255, 0};
  }
  return true;
}

bool DibImage::attach(PictureMemory header, PictureMemory bits) {
  release();
  if (!header) return false;
  adoptHeader(std::move(header));
  int64_t need = pixelBytes();
  if (need < 0 || (bits && bits.size() < static_cast<uint64_t>(need))) {
    release();
    return false;
  }
  ownedBits_ = std::move(bits);
  bits_ = ownedBits_.data();
  computeStride();
  return true;
}

void DibImage::computeStride() {
  const BitmapInfo* info = header();
  stride_ = info ? static_cast<int32_t>(platform::dibStride(info->header.width,
                                                            info->header.bitCount))
                 : 0;
}

int32_t DibImage::width() const { return header_ && bits_ ? header()->header.width : 0; }

int32_t DibImage::height() const {
  if (!header_ || !bits_) return 0;
  int32_t h = header()->header.height;
  return h < 0 ? -h : h;
}

int32_t DibImage::bitsPerPixel() const { return header_ ? header()->header.bitCount : 0; }

void DibImage::fill(const KTRect* rect, uint32_t colour) {
  if (!header_ || !bits_) return;
  int32_t bpp = bitsPerPixel();
  if (bpp != 24 && bpp != 8) return;
  int32_t x0 = 0, y0 = 0, x1 = width(), y1 = height();
  if (rect) {
    x0 = std::max(x0, rect->left);
    y0 = std::max(y0, rect->top);
    x1 = std::min(x1, rect->right);
    y1 = std::min(y1, rect->bottom);
  }
  if (x0 >= x1 || y0 >= y1) return;
  const uint8_t bytes[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour)};
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* p = pixelAddress(x0, y);
    if (bpp == 8) {
      std::memset(p, bytes[2], static_cast<size_t>(x1 - x0));
      continue;
    }
    if (bytes[0] == bytes[1] && bytes[1] == bytes[2]) {  // a grey: one run of one byte
      std::memset(p, bytes[0], static_cast<size_t>(x1 - x0) * 3);
      continue;
    }
    for (int32_t x = x0; x < x1; ++x, p += 3) std::memcpy(p, bytes, 3);
  }
}

void DibImage::paint(platform::DeviceContext& dc) const {
  if (!header_ || !bits_) return;
  const BitmapInfo& info = *header();
  const int32_t w = width(), h = height();
  if (info.header.bitCount > 8) {
    platform::stretchDibBits(dc, 0, 0, w, h, 0, 0, w, h, bits_, info, platform::DIB_RGB_COLORS,
                             platform::SRCCOPY);
    return;
  }
  uint32_t count = std::min<uint32_t>(platform::colorTableEntries(info.header), 256);
  std::vector<platform::PaletteEntry> entries(count);
  for (uint32_t i = 0; i < count; ++i) {
    entries[i] = {info.colors[i].red, info.colors[i].green, info.colors[i].blue, 0};
  }
  platform::Palette palette(0x300, entries);
  platform::Palette* old = dc.selectPalette(&palette, false);
  platform::stretchDibBits(dc, 0, 0, w, h, 0, 0, w, h, bits_, info, platform::DIB_RGB_COLORS,
                           platform::SRCCOPY);
  dc.realizePalette();
  dc.selectPalette(old, false);
}
