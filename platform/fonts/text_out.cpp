#include "platform/fonts/text_out.h"

#include <algorithm>

#include "platform/text/cp932.h"

namespace platform {

namespace {

class Target {
 public:
  explicit Target(DibSection& section)
      : section_(section), bytesPerPixel_(section.header().bitCount / 8) {}

  // Fills the rectangle [x0, x1) x [y0, y1), clipped.
  void fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour) {
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, section_.width());
    y1 = std::min<int64_t>(y1, section_.rows());
    if (x0 < x1 && y0 < y1) mark(x0, y0, x1, y1);
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* row = section_.row(static_cast<int32_t>(y));
      for (int64_t x = x0; x < x1; ++x) put(row + x * bytesPerPixel_, colour);
    }
  }

  void glyph(const Glyph& g, int64_t left, int64_t top, uint32_t colour) {
    for (int32_t gy = 0; gy < g.rows; ++gy) {
      const int64_t y = top + gy;
      if (y < 0 || y >= section_.rows()) continue;
      uint8_t* row = section_.row(static_cast<int32_t>(y));
      const uint8_t* levels = g.levels.data() + static_cast<size_t>(gy) * g.width;
      for (int32_t gx = 0; gx < g.width; ++gx) {
        const int64_t x = left + gx;
        if (levels[gx] && x >= 0 && x < section_.width()) {
          put(row + x * bytesPerPixel_, colour);
          mark(x, y, x + 1, y + 1);
        }
      }
    }
  }

  // The bounding rectangle of the pixels written.
  const PixelRect& drawn() const { return drawn_; }

 private:
  static void put(uint8_t* p, uint32_t colour) {
    p[0] = static_cast<uint8_t>(colour >> 16);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour);
  }

  void mark(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    drawn_ = unite(drawn_, {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                            static_cast<int32_t>(y1)});
  }

  DibSection& section_;
  int bytesPerPixel_;
  PixelRect drawn_;
};

}  // namespace

bool textOut(DeviceContext& dc, const Font& font, int32_t x, int32_t y, std::string_view text,
             uint32_t colour, const uint32_t* background) {
  DrawAccess access(dc);
  DibSection* section = access.section();
  if (!section || (section->header().bitCount != 24 && section->header().bitCount != 32)) {
    return false;
  }
  Target target(*section);
  const TextMetrics& m = font.textMetrics();
  if (background) {
    const TextSize extent = font.textExtent(text);
    target.fill(x, y, int64_t{x} + extent.cx, int64_t{y} + extent.cy, *background);
  }
  const int64_t baseline = int64_t{y} + m.ascent;
  int64_t pen = x;
  for (size_t i = 0; i < text.size();) {
    const uint32_t character = cp932::takeChar(text, i);
    const std::shared_ptr<const Glyph> g = font.glyph(character, GlyphMode::mono);
    if (!g->levels.empty()) {
      target.glyph(*g, pen + g->metrics.gmptGlyphOrigin.x, baseline - g->metrics.gmptGlyphOrigin.y,
                   colour);
    }
    pen += g->metrics.gmCellIncX;
  }
  if (m.underlined) {
    const int64_t top = baseline + font.underlineOffset();
    target.fill(x, top, pen, top + font.underlineThickness(), colour);
  }
  access.markDrawn(target.drawn());
  return true;
}

}  // namespace platform
