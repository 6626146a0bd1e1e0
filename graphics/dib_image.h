// DibImage: a device-independent picture in memory, bottom-up, 24 bits per pixel (blue, green,
// red) or 8 bits with a 256-entry colour table, rows padded to four bytes. The base of every
// picture class: DibSurface adds a device context, AlphaSurface an 8-bit alpha plane.
#pragma once

#include <cstdint>

#include "foundation/kt_critical_section.h"
#include "foundation/kt_rect.h"
#include "graphics/picture_memory.h"
#include "platform/gdi/bitmap_info.h"

class PictureSource;
namespace platform {
class DeviceContext;
}

class DibImage {
 public:
  // Pictures whose pixels would take more than this stay empty: no picture file may make the
  // program commit more, whatever size its header claims.
  static constexpr int64_t kMaxPixelBytes = int64_t{256} << 20;

  // Bytes of the rows of a width x |height| picture, or -1 when that is negative or over
  // kMaxPixelBytes; no overflow for any 32-bit size.
  static int64_t rowBytesFor(int64_t width, int64_t height, int64_t bitsPerPixel);

  DibImage();
  virtual ~DibImage();
  DibImage(const DibImage&) = delete;
  DibImage& operator=(const DibImage&) = delete;

  // Releases, then makes a zero-filled width x height picture (1, 4, 8, 16, 24 or 32 bits per
  // pixel; an 8-bit one gets colour-table entry 0 black and 255 white). A size of 0 leaves only
  // the header. False, with the picture empty, for a negative size, another depth or pixels
  // over kMaxPixelBytes. Memory that cannot be committed raises kStatusNoMemory.
  virtual bool create(int32_t width, int32_t height, int32_t bitsPerPixel);
  // Reads a PNG, BMP or JFIF file through the file layer into a colour picture (palette PNGs
  // stay 8-bit). False when the file does not open; true otherwise, also when its format is
  // not recognised (the picture stays empty). A damaged PNG raises KTErrorException.
  virtual bool load(const char* path);
  // Releases, then takes header (a bitmap info header, with its colour table behind it) and
  // bits (the rows as the header describes them; may be empty). False, with the picture empty,
  // when bits is smaller than the header's rows need or the header describes no valid picture.
  virtual bool attach(PictureMemory header, PictureMemory bits);
  virtual void release();
  virtual bool hasAlpha() const { return false; }
  // The alpha plane's byte for (x, y), and the plane's bits; null without a plane.
  virtual uint8_t* alphaAddress(int32_t /*x*/, int32_t /*y*/) const { return nullptr; }
  virtual uint8_t* alphaBits() const { return nullptr; }
  // Stores the row stride the header gives (0 when empty).
  virtual void computeStride();

  // The size; 0 unless both header and bits exist. The height counts rows whatever their
  // storage order.
  int32_t width() const;
  int32_t height() const;
  // Address of pixel (x, y), (0, 0) being the top-left pixel; not checked against the size.
  // Null without pixels.
  uint8_t* pixelAddress(int32_t x, int32_t y) const {
    if (!bits_) return nullptr;
    const int32_t h = header()->header.height;
    const int64_t row = h > 0 ? int64_t{h} - 1 - y : y;
    return bits_ + row * stride_ + int64_t{x} * header()->header.bitCount / 8;
  }
  // Fills rect clipped to the picture (the whole picture when rect is null) with a colour
  // 0x00BBGGRR, stored blue, green, red; an 8-bit picture gets colour & 255. Other depths: nothing.
  void fill(const KTRect* rect, uint32_t colour);
  // Copies the whole picture 1:1 to (0, 0) of a device context.
  void paint(platform::DeviceContext& dc) const;

  platform::BitmapInfo* header() const { return reinterpret_cast<platform::BitmapInfo*>(header_.data()); }
  platform::RgbQuad* palette() const { return palette_; }
  uint8_t* bits() const { return bits_; }
  int32_t stride() const { return stride_; }
  // 0 when empty.
  int32_t bitsPerPixel() const;

  // load after the file has opened: releases, recognises the format by the first bytes and
  // decodes. The readers fill the picture through its virtual create.
  virtual void loadFrom(PictureSource& source);
  static void readPng(DibImage& picture, PictureSource& file);
  static void readBmp(DibImage& picture, PictureSource& file);
  static void readJpeg(DibImage& picture, PictureSource& file);

  // Guards the pixels for owners that share the picture between threads; the operations here
  // take no lock.
  KTCriticalSection lock;

 protected:
  // Allocates and fills the header for a picture of this size (bits stay as they are).
  void createHeader(int32_t width, int32_t height, int32_t bitsPerPixel);
  // Takes a header block, widened to the full colour table when it is shorter.
  void adoptHeader(PictureMemory header);
  // Pixel bytes the header's rows take: -1 when the header is missing or describes no picture
  // this program accepts.
  int64_t pixelBytes() const;
  void freeMemory();

  PictureMemory header_;
  platform::RgbQuad* palette_ = nullptr;
  uint8_t* bits_ = nullptr;
  // The pixel memory of a memory picture; a section owns the pixels of a surface.
  PictureMemory ownedBits_;
  int32_t stride_ = 0;
};
