// Drawing surfaces: memory device contexts, the bitmap sections selected into them, logical
// palettes, and the copies of pictures into a context. A section's pixels are plain memory that
// the program draws into directly. A context may instead draw into a target of the window layer
// (a window's frame buffer), which every drawing call takes for its own duration, so drawing into
// a window from any thread is serialised with the presenter.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/gdi/bitmap_info.h"
#include "platform/gdi/pixel_rect.h"

namespace platform {

// A bitmap whose pixel memory the caller reaches directly: 1, 4, 8, 16, 24 or 32 bits per pixel,
// rows padded to four bytes, bottom-up for a positive height.
class DibSection {
 public:
  DibSection(const BitmapInfoHeader& header, std::span<const RgbQuad> colors, uint32_t usage,
             size_t byteCount);
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  const BitmapInfoHeader& header() const { return header_; }
  int32_t width() const { return header_.width; }
  // Rows, whatever the storage order.
  int32_t rows() const { return header_.height < 0 ? -header_.height : header_.height; }
  int32_t stride() const { return stride_; }
  uint8_t* bits() { return bits_.get(); }
  const uint8_t* bits() const { return bits_.get(); }
  size_t byteCount() const { return byteCount_; }
  // The colour table given at creation (up to 8 bits per pixel) and how it is to be read.
  std::span<const RgbQuad> colors() const { return colors_; }
  uint32_t colorUsage() const { return usage_; }
  // The row that holds picture row y (0 is the top row).
  uint8_t* row(int32_t y);

 private:
  BitmapInfoHeader header_;
  int32_t stride_;
  uint32_t usage_;
  std::vector<RgbQuad> colors_;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // Zeroed by calloc, which takes a large picture's pages fresh from the system: they are zeroed
  // when first used, not all at once when the section is made.
  std::unique_ptr<uint8_t[], Free> bits_;
  size_t byteCount_;
};

struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};

class Palette {
 public:
  Palette(uint16_t version, std::span<const PaletteEntry> entries)
      : version_(version), entries_(entries.begin(), entries.end()) {}
  uint16_t version() const { return version_; }
  std::span<const PaletteEntry> entries() const { return entries_; }

 private:
  uint16_t version_;
  std::vector<PaletteEntry> entries_;
};

// Where a context draws when it is not a memory context: a window's frame buffer.
class DrawTarget {
 public:
  virtual ~DrawTarget() = default;
  // The 24-bit section to draw into, held (locked) until release; null when the target is gone,
  // in which case release is not called.
  virtual DibSection* acquire() = 0;
  // Lets the section go; drawn is what the call changed (empty for nothing).
  virtual void release(const PixelRect& drawn) = 0;
};

// A device context. A memory context starts with no section selected and the default palette
// (selectBitmap and selectPalette then return null as the previous object); a context made on a
// target draws into it and takes no section.
class DeviceContext {
 public:
  DeviceContext() = default;
  explicit DeviceContext(std::shared_ptr<DrawTarget> target) : target_(std::move(target)) {}
  virtual ~DeviceContext() = default;
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  // Selects bitmap (null for none) and returns the one selected before. A context on a target
  // selects nothing and returns null.
  DibSection* selectBitmap(DibSection* bitmap);
  DibSection* selectedBitmap() const { return bitmap_; }
  Palette* selectPalette(Palette* palette, bool forceBackground);
  Palette* selectedPalette() const { return palette_; }
  // Maps the selected palette into the system palette; the number of entries that changed.
  // Every context here is true-colour, so no entry ever needs mapping.
  uint32_t realizePalette();
  DrawTarget* drawTarget() const { return target_.get(); }

 private:
  DibSection* bitmap_ = nullptr;
  Palette* palette_ = nullptr;
  std::shared_ptr<DrawTarget> target_;
};

// What one drawing call draws into: the context's selected section, or its target's section held
// for the call. Drawing functions mark what they change; for a target that is what its presenter
// shows again.
class DrawAccess {
 public:
  explicit DrawAccess(DeviceContext& dc);
  ~DrawAccess();
  DrawAccess(const DrawAccess&) = delete;
  DrawAccess& operator=(const DrawAccess&) = delete;

  // Null when there is nothing to draw into.
  DibSection* section() const { return section_; }
  void markDrawn(const PixelRect& rect) { drawn_ = unite(drawn_, rect); }

 private:
  DrawTarget* target_ = nullptr;
  DibSection* section_ = nullptr;
  PixelRect drawn_;
};

// A memory context compatible with reference (null: the screen, which is 24-bit).
std::unique_ptr<DeviceContext> createCompatibleDC(const DeviceContext* reference);

// A section for info (the header and, up to 8 bits per pixel, the colour table behind it) with
// zeroed pixels. Null for an unsupported depth, a width or height of 0 or less, or pixels
// larger than kMaxSectionBytes.
std::unique_ptr<DibSection> createDibSection(const DeviceContext* dc, const BitmapInfo& info,
                                             uint32_t usage);
constexpr int64_t kMaxSectionBytes = int64_t{256} << 20;

// Completes pending drawing. Drawing here is synchronous, so there is nothing to wait for.
void gdiFlush();

constexpr uint32_t SRCCOPY = 0x00CC0020;

// Copies the sw x sh rectangle at (sx, sy) of a picture (its info header, colour table read as
// RGB colours, and its rows) to (dx, dy) of the section selected into dc, clipped to both. The
// source may have 8 or fewer bits per pixel with a colour table, or 24; the section must be
// 24-bit. Only the 1:1 copy with SRCCOPY is drawn so far. Returns the rows copied, 0 when
// nothing was drawn. Coordinates count from the top-left corner.
int stretchDibBits(DeviceContext& dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                   int32_t sy, int32_t sw, int32_t sh, const void* bits, const BitmapInfo& info,
                   uint32_t usage, uint32_t rop);

// Copies the w x h rectangle at (sx, sy) of the 24-bit section selected into source (or of the
// window a context on a target draws into) to (dx, dy) of target, clipped to both. Source and
// target must not draw into the same window. Only SRCCOPY is drawn. False when nothing was
// copied.
bool bitBlt(DeviceContext& target, int32_t dx, int32_t dy, int32_t w, int32_t h,
            const DeviceContext& source, int32_t sx, int32_t sy, uint32_t rop);

}  // namespace platform
