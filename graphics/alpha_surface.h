// AlphaSurface: a colour picture with an 8-bit alpha plane of the same size (0 transparent,
// 255 opaque); an empty plane means the picture is opaque. What every picture file becomes.
#pragma once

#include "graphics/dib_surface.h"

class AlphaSurface : public DibSurface {
 public:
  AlphaSurface();
  ~AlphaSurface() override;

  // A memory picture without a device context, as DibImage::create.
  bool create(int32_t width, int32_t height, int32_t bitsPerPixel) override;
  void release() override;
  bool hasAlpha() const override;
  uint8_t* alphaAddress(int32_t x, int32_t y) const override;
  uint8_t* alphaBits() const override;

  DibImage& alphaPlane() { return alpha_; }
  const DibImage& alphaPlane() const { return alpha_; }

  // load releases the picture and its plane and reads a PNG (its alpha channel becoming the
  // plane), BMP or JFIF file into a 24-bit picture. It returns as DibImage::load.
  void loadFrom(PictureSource& source) override;
  static void readPng(AlphaSurface& picture, PictureSource& file);

 private:
  DibImage alpha_;
};
