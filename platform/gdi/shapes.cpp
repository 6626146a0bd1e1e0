#include "platform/gdi/shapes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace platform {

namespace {

std::atomic<int32_t> gPixelsPerInchX{96};
std::atomic<int32_t> gPixelsPerInchY{96};

bool drawable(const DibSection* section) {
  return section && (section->header().bitCount == 24 || section->header().bitCount == 32);
}

// Fills [x0, x1) x [y0, y1) clipped to the section; returns what was filled.
PixelRect fillClipped(DibSection& section, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour) {
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, section.width());
  y1 = std::min<int64_t>(y1, section.rows());
  if (x0 >= x1 || y0 >= y1) return {};
  const int bytes = section.header().bitCount / 8;
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* p = section.row(static_cast<int32_t>(y)) + x0 * bytes;
    for (int64_t x = x0; x < x1; ++x, p += bytes) {
      p[0] = static_cast<uint8_t>(colour >> 16);
      p[1] = static_cast<uint8_t>(colour >> 8);
      p[2] = static_cast<uint8_t>(colour);
    }
  }
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
}

}  // namespace

bool fillRect(DeviceContext& dc, const PixelRect& rect, uint32_t colour) {
  DrawAccess access(dc);
  DibSection* section = access.section();
  if (!drawable(section)) return false;
  access.markDrawn(fillClipped(*section, rect.left, rect.top, rect.right, rect.bottom, colour));
  return true;
}

bool polyline(DeviceContext& dc, std::span<const PixelPoint> points, int32_t penWidth, uint32_t colour) {
  DrawAccess access(dc);
  DibSection* section = access.section();
  if (!drawable(section)) return false;
  const int64_t width = std::max(penWidth, 1);
  const int64_t before = width / 2;
  auto stamp = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // The squares of every pixel from (x0, y0) to (x1, y1) of an axis-aligned run at once.
    access.markDrawn(fillClipped(*section, std::min(x0, x1) - before, std::min(y0, y1) - before,
                                 std::max(x0, x1) - before + width, std::max(y0, y1) - before + width, colour));
  };
  for (size_t i = 1; i < points.size(); ++i) {
    int64_t x = points[i - 1].x, y = points[i - 1].y;
    const int64_t x1 = points[i].x, y1 = points[i].y;
    if (x == x1 || y == y1) {
      stamp(x, y, x1, y1);
      continue;
    }
    // Bresenham, one square per pixel.
    const int64_t dx = std::llabs(x1 - x), dy = -std::llabs(y1 - y);
    const int64_t sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    int64_t error = dx + dy;
    for (;;) {
      stamp(x, y, x, y);
      if (x == x1 && y == y1) break;
      const int64_t twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        x += sx;
      }
      if (twice <= dx) {
        error += dx;
        y += sy;
      }
    }
  }
  return true;
}

uint32_t getSysColor(int32_t index) {
  switch (index) {
    case COLOR_BTNFACE:
      return 0x00F0F0F0;
    case COLOR_BTNSHADOW:
      return 0x00A0A0A0;
    case COLOR_GRAYTEXT:
      return 0x006D6D6D;
    case COLOR_BTNTEXT:
      return 0x00000000;
    case COLOR_BTNHIGHLIGHT:
      return 0x00FFFFFF;
    default:
      return 0;
  }
}

int32_t getDeviceCaps(const DeviceContext* dc, int32_t index) {
  switch (index) {
    case LOGPIXELSX:
      return gPixelsPerInchX.load();
    case LOGPIXELSY:
      return gPixelsPerInchY.load();
    case BITSPIXEL:
      if (dc && dc->selectedBitmap()) return dc->selectedBitmap()->header().bitCount;
      return 24;  // the screen and every window's frame buffer
    default:
      return 0;
  }
}

void setLogicalPixelsPerInch(int32_t across, int32_t down) {
  gPixelsPerInchX = across > 0 ? across : 96;
  gPixelsPerInchY = down > 0 ? down : 96;
}

}  // namespace platform
