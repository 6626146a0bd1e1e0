/*
 * Implements memory contexts, bitmap sections and the two picture copies declared in the header.
 * createDibSection checks the header and the pixel size before building a section with zeroed
 * memory, and a DeviceContext only records the section and palette selected into it. Each copy
 * opens a DrawAccess on the target context, which either uses the selected section or acquires the
 * window target's section and releases it with the marked rectangle when the access ends. The
 * copies clip in 64 bits and reach pixels through DibSection::row, so the stored row order is
 * handled in one place.
 */
#include "platform/gdi/device_context.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

bool supportedDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Callers refuse INT32_MIN first, because its negation does not fit in 32 bits.
int32_t absRows(int32_t height) { return height < 0 ? -height : height; }

// Row y (0 at the top) of a picture stored with this height's order.
int64_t storedRow(int32_t height, int32_t y) {
  // For height 3 (bottom-up), picture row 0 is stored row 2. For height -3 (top-down), row y stays
  // y.
  return height > 0 ? int64_t{height} - 1 - y : y;
}

}  // namespace

DibSection::DibSection(const BitmapInfoHeader& header, std::span<const RgbQuad> colors,
                       uint32_t usage, size_t byteCount)
    : header_(header),
      stride_(static_cast<int32_t>(dibStride(header.width, header.bitCount))),
      usage_(usage),
      colors_(colors.begin(), colors.end()),
      bits_(static_cast<uint8_t*>(std::calloc(byteCount == 0 ? 1 : byteCount, 1))),
      byteCount_(byteCount) {
  // A zero count still asks calloc for one byte, so a null result here can only mean the
  // allocation failed.
  if (!bits_) throw std::bad_alloc();
}

uint8_t* DibSection::row(int32_t y) {
  // y must lie in 0..rows()-1; it is not checked here. The offset is formed in 64 bits from
  // storedRow.
  return bits_.get() + storedRow(header_.height, y) * stride_;
}

DibSection* DeviceContext::selectBitmap(DibSection* bitmap) {
  // A context on a target never holds a section, so selecting one is refused and null is returned.
  if (target_) return nullptr;
  DibSection* previous = bitmap_;
  bitmap_ = bitmap;
  return previous;
}

Palette* DeviceContext::selectPalette(Palette* palette, bool /*forceBackground*/) {
  Palette* previous = palette_;
  palette_ = palette;
  return previous;
}

uint32_t DeviceContext::realizePalette() { return 0; }

std::unique_ptr<DeviceContext> createCompatibleDC(const DeviceContext* /*reference*/) {
  return std::make_unique<DeviceContext>();
}

std::unique_ptr<DibSection> createDibSection(const DeviceContext* /*dc*/, const BitmapInfo& info,
                                             uint32_t usage) {
  const BitmapInfoHeader& h = info.header;
  if (!supportedDepth(h.bitCount) || h.width <= 0 || h.height == 0 ||
      h.height == INT32_MIN) {
    return nullptr;
  }
  // dibStride works in 64 bits, so the product is compared with the limit before it is narrowed to
  // size_t.
  int64_t bytes = dibStride(h.width, h.bitCount) * absRows(h.height);
  if (bytes > kMaxSectionBytes) return nullptr;
  // The table is kept only up to 8 bits per pixel. It is capped at the 256 entries BitmapInfo can
  // hold, whatever colorsUsed says.
  uint32_t entries = h.bitCount <= 8 ? std::min<uint32_t>(colorTableEntries(h), 256) : 0;
  return std::make_unique<DibSection>(h, std::span<const RgbQuad>(info.colors, entries), usage,
                                      static_cast<size_t>(bytes));
}

DrawAccess::DrawAccess(DeviceContext& dc) : target_(dc.drawTarget()) {
  section_ = target_ ? target_->acquire() : dc.selectedBitmap();
  // A target that yields no section is dropped, so the destructor does not call release, as
  // DrawTarget requires.
  if (target_ && !section_) target_ = nullptr;
}

DrawAccess::~DrawAccess() {
  // drawn_ stays empty unless a drawing call marked something.
  if (target_) target_->release(drawn_);
}

void gdiFlush() {}

int stretchDibBits(DeviceContext& dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                   int32_t sy, int32_t sw, int32_t sh, const void* bits, const BitmapInfo& info,
                   uint32_t usage, uint32_t rop) {
  DrawAccess access(dc);
  DibSection* target = access.section();
  const BitmapInfoHeader& h = info.header;
  // Any case other than an unscaled SRCCOPY copy into a 24-bit section with an RGB colour table
  // returns 0 and leaves the target unchanged.
  if (!target || !bits || target->header().bitCount != 24 || rop != SRCCOPY || dw != sw ||
      dh != sh || usage != DIB_RGB_COLORS || h.width <= 0 || h.height == 0 ||
      h.height == INT32_MIN) {
    return 0;
  }
  const int depth = h.bitCount;
  if (depth != 24 && depth != 8 && depth != 4 && depth != 1) return 0;

  // Clip the rectangle to the source picture and to the target.
  int64_t x0 = std::max<int64_t>({0, -int64_t{sx}, -int64_t{dx}});
  int64_t y0 = std::max<int64_t>({0, -int64_t{sy}, -int64_t{dy}});
  // The copy starts past any negative offset and stops at the requested size or at either
  // picture's edge. Placing the 3 x 2 test source at (2, 2) of a 4 x 3 target gives x1 = min(3, 3,
  // 2) = 2 and y1 = min(2, 2, 1) = 1.
  int64_t x1 = std::min<int64_t>({sw, int64_t{h.width} - sx, int64_t{target->width()} - dx});
  int64_t y1 = std::min<int64_t>({sh, int64_t{absRows(h.height)} - sy,
                                  int64_t{target->rows()} - dy});
  if (x0 >= x1 || y0 >= y1) return 0;

  // Capped so an index can never reach past BitmapInfo.colors.
  const uint32_t entries = std::min<uint32_t>(colorTableEntries(h), 256);
  const int64_t srcStride = dibStride(h.width, depth);
  const auto* src = static_cast<const uint8_t*>(bits);
  for (int64_t y = y0; y < y1; ++y) {
    // The source rows follow the order of the source's own height, independent of the target's
    // order.
    const uint8_t* in = src + storedRow(h.height, static_cast<int32_t>(sy + y)) * srcStride;
    uint8_t* out = target->row(static_cast<int32_t>(dy + y));
    if (depth == 24) {
      // Both pictures store pixels as blue, green, red bytes, so a 24-bit row segment is copied as
      // it stands.
      std::memcpy(out + (dx + x0) * 3, in + (sx + x0) * 3, static_cast<size_t>(x1 - x0) * 3);
      continue;
    }
    for (int64_t x = x0; x < x1; ++x) {
      int64_t bit = (sx + x) * depth;
      // Pixels are packed from the high bit of each byte. At depth 4, x = 1 gives bit 4, byte 0
      // and shift 8 - 4 - 4 = 0, which is the low nibble.
      uint32_t index = (in[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
      // An index past the table's entries is drawn black.
      RgbQuad c = index < entries ? info.colors[index] : RgbQuad{0, 0, 0, 0};
      uint8_t* p = out + (dx + x) * 3;
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
    }
  }
  access.markDrawn({static_cast<int32_t>(dx + x0), static_cast<int32_t>(dy + y0),
                    static_cast<int32_t>(dx + x1), static_cast<int32_t>(dy + y1)});
  return static_cast<int>(y1 - y0);
}

bool bitBlt(DeviceContext& target, int32_t dx, int32_t dy, int32_t w, int32_t h,
            const DeviceContext& source, int32_t sx, int32_t sy, uint32_t rop) {
  if (rop != SRCCOPY || w <= 0 || h <= 0) return false;
  // A context on a target (a window) is read from the target's section, held for the call.
  struct Held {
    DrawTarget* target;
    DibSection* section;
    ~Held() {
      // Releases the source's target on every return path with an empty rectangle, since the
      // source is only read. Nothing is released when no section was acquired.
      if (target && section) target->release(PixelRect{});
    }
  } held{source.drawTarget(), nullptr};
  held.section = held.target ? held.target->acquire() : source.selectedBitmap();
  DibSection* picture = held.section;
  if (!picture || picture->header().bitCount != 24) return false;
  DrawAccess access(target);
  DibSection* out = access.section();
  // The same section as both source and target is refused, so the rows copied never overlap.
  if (!out || out->header().bitCount != 24 || out == picture) return false;
  // Clip in 64 bits against the source picture and the target.
  int64_t x0 = std::max<int64_t>({0, -int64_t{sx}, -int64_t{dx}});
  int64_t y0 = std::max<int64_t>({0, -int64_t{sy}, -int64_t{dy}});
  int64_t x1 = std::min<int64_t>({w, int64_t{picture->width()} - sx, int64_t{out->width()} - dx});
  int64_t y1 = std::min<int64_t>({h, int64_t{picture->rows()} - sy, int64_t{out->rows()} - dy});
  if (x0 >= x1 || y0 >= y1) return false;

  const size_t bytes = static_cast<size_t>(x1 - x0) * 3;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* in = picture->row(static_cast<int32_t>(sy + y)) + (sx + x0) * 3;
    std::memcpy(out->row(static_cast<int32_t>(dy + y)) + (dx + x0) * 3, in, bytes);
  }
  access.markDrawn({static_cast<int32_t>(dx + x0), static_cast<int32_t>(dy + y0),
                    static_cast<int32_t>(dx + x1), static_cast<int32_t>(dy + y1)});
  return true;
}

}  // namespace platform
