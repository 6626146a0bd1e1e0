/*
 * Backs a picture with a platform bitmap section selected into a memory context of its own. create
 * and attach both release first, then build or adopt a header, make the section through
 * createSection and compute the stride. release puts the context's earlier bitmap back before
 * dropping the context and section, then releases the base picture.
 */
#include "graphics/dib_surface.h"

#include <algorithm>
#include <cstring>

DibSurface::DibSurface() = default;

DibSurface::~DibSurface() { DibSurface::release(); }

bool DibSurface::createSection() {
  dc_ = platform::createCompatibleDC(nullptr);
  const platform::BitmapInfo& info = *header();
  // Depths of 8 bits or fewer get a section with palette-index colours, and deeper ones get RGB
  // colours.
  uint32_t usage = info.header.bitCount <= 8 ? platform::DIB_PAL_COLORS : platform::DIB_RGB_COLORS;
  section_ = platform::createDibSection(dc_.get(), info, usage);
  if (!section_) return false;
  bits_ = section_->bits();
  previous_ = dc_->selectBitmap(section_.get());
  platform::gdiFlush();
  return true;
}

bool DibSurface::create(int32_t width, int32_t height, int32_t bitsPerPixel) {
  release();
  // A negative row size marks a picture over the size limit.
  if (height < 0 || rowBytesFor(width, height, bitsPerPixel) < 0) return false;
  createHeader(width, height, bitsPerPixel);
  bool made = createSection();
  computeStride();
  return made;
}

bool DibSurface::attach(PictureMemory header, PictureMemory bits) {
  release();
  if (!header) return false;
  adoptHeader(std::move(header));
  if (pixelBytes() < 0 || !createSection()) return false;
  // The stride first: the copy is stride x height bytes.
  computeStride();
  if (bits) {
    size_t n = std::min(bits.size(), section_->byteCount());
    std::memcpy(bits_, bits.data(), n);
  }
  return true;
}

void DibSurface::release() {
  if (dc_) {
    dc_->selectBitmap(previous_);
    dc_.reset();
    section_.reset();
    previous_ = nullptr;
    bits_ = nullptr;
  }
  section_.reset();
  DibImage::release();
}
