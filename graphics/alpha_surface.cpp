#include "graphics/alpha_surface.h"

AlphaSurface::AlphaSurface() = default;

AlphaSurface::~AlphaSurface() { alpha_.release(); }

bool AlphaSurface::create(int32_t width, int32_t height, int32_t bitsPerPixel) {
  return DibImage::create(width, height, bitsPerPixel);
}

void AlphaSurface::release() {
  DibSurface::release();
  alpha_.release();
}

bool AlphaSurface::hasAlpha() const { return alpha_.header() && alpha_.bits(); }

uint8_t* AlphaSurface::alphaAddress(int32_t x, int32_t y) const {
  return hasAlpha() ? alpha_.pixelAddress(x, y) : nullptr;
}

uint8_t* AlphaSurface::alphaBits() const { return alpha_.bits(); }
