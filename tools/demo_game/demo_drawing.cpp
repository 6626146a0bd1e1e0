/*
 * Pixel drawing for 24-bit DibImage pictures, stored blue, green, red. Every shape writes through
 * put, which clips to the picture and clamps each channel to 0..255. The blended shapes read the
 * present colour back with colourAt and mix it towards the new one by a coverage weight. Text goes
 * through layOut, which takes one cached font per size, converts the UTF-8 to code page 932 and
 * moves a pen along the glyphs; drawText blends each glyph's grey levels, while textWidth only
 * sums the advances. save encodes PNG in memory and writes it as folder/name.
 */
#include "tools/demo_game/demo_drawing.h"

#include <fstream>
#include <map>
#include <memory>

#include "graphics/picture_file.h"
#include "graphics/picture_source.h"
#include "platform/fonts/font.h"
#include "platform/text/cp932.h"

namespace demo_game {

// Linear blend rounded to nearest: t = 0 gives a, t = 1 gives b; for red 0 to 255 at t = 0.5 it
// gives 127.5 + 0.5, truncated to 128.
Rgb mix(Rgb a, Rgb b, double t) {
  return {static_cast<int>(a.r + (b.r - a.r) * t + 0.5), static_cast<int>(a.g + (b.g - a.g) * t + 0.5),
          static_cast<int>(a.b + (b.b - a.b) * t + 0.5)};
}

void put(DibImage& p, int32_t x, int32_t y, Rgb c) {
  if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return;
  uint8_t* px = p.pixelAddress(x, y);
  px[0] = static_cast<uint8_t>(std::clamp(c.b, 0, 255));
  px[1] = static_cast<uint8_t>(std::clamp(c.g, 0, 255));
  px[2] = static_cast<uint8_t>(std::clamp(c.r, 0, 255));
}

// No clipping here, unlike put, so callers must pass a point inside the picture.
Rgb colourAt(const DibImage& p, int32_t x, int32_t y) {
  const uint8_t* px = p.pixelAddress(x, y);
  return {px[2], px[1], px[0]};
}

void verticalGradient(DibImage& p, int32_t top, int32_t bottom, Rgb from, Rgb to) {
  for (int32_t y = top; y < bottom; ++y) {
    // t runs from 0 on the top row to 1 on row bottom - 1, so top 0 and bottom 3 give 0, 0.5 and
    // 1; a single row takes from.
    const Rgb c = mix(from, to, bottom - top > 1 ? double(y - top) / (bottom - top - 1) : 0.0);
    for (int32_t x = 0; x < p.width(); ++x) put(p, x, y, c);
  }
}

void rectangle(DibImage& p, int32_t left, int32_t top, int32_t w, int32_t h, Rgb c) {
  for (int32_t y = top; y < top + h; ++y) {
    for (int32_t x = left; x < left + w; ++x) put(p, x, y, c);
  }
}

void disc(DibImage& p, double cx, double cy, double r, Rgb c) {
  // Scans the bounding square widened by a pixel each way so the blended rim is reached.
  for (int32_t y = static_cast<int32_t>(cy - r - 1); y <= static_cast<int32_t>(cy + r + 1); ++y) {
    for (int32_t x = static_cast<int32_t>(cx - r - 1); x <= static_cast<int32_t>(cx + r + 1); ++x) {
      if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) continue;
      const double d = std::hypot(x - cx, y - cy);
      // Coverage falls from 1 to 0 across the pixel at the radius: with r = 2, d = 1.5 is full, d
      // = 2 is half and d = 2.5 is left alone.
      const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
      if (cover <= 0) continue;
      put(p, x, y, mix(colourAt(p, x, y), c, cover));
    }
  }
}

void frame(DibImage& p, Rgb fill, Rgb border, int32_t width, Rgb inner) {
  rectangle(p, 0, 0, p.width(), p.height(), border);
  rectangle(p, width, width, p.width() - 2 * width, p.height() - 2 * width, inner);
  rectangle(p, width + 1, width + 1, p.width() - 2 * width - 2, p.height() - 2 * width - 2, fill);
}

void reduce(const DibImage& source, DibImage& target) {
  const double sx = double(source.width()) / target.width();
  const double sy = double(source.height()) / target.height();
  for (int32_t y = 0; y < target.height(); ++y) {
    const auto y0 = static_cast<int32_t>(y * sy);
    // At least one source row, even when enlarging, so n below is never zero.
    const auto y1 = std::max(y0 + 1, static_cast<int32_t>((y + 1) * sy));
    for (int32_t x = 0; x < target.width(); ++x) {
      const auto x0 = static_cast<int32_t>(x * sx);
      // Reducing 800 columns to 300, sx is 2.67: column 0 averages source 0..1 and column 1
      // averages 2..4.
      const auto x1 = std::max(x0 + 1, static_cast<int32_t>((x + 1) * sx));
      int r = 0, g = 0, b = 0, n = 0;
      for (int32_t v = y0; v < y1; ++v) {
        for (int32_t u = x0; u < x1; ++u) {
          const Rgb c = colourAt(source, u, v);
          r += c.r;
          g += c.g;
          b += c.b;
          ++n;
        }
      }
      // Adding n / 2 rounds the integer mean to nearest.
      put(target, x, y, {(r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n});
    }
  }
}

namespace {

// One font per size, kept for the run of the builder.
const platform::Font* fontOfSize(int32_t size) {
  // try_emplace inserts an empty pointer; a font that fails to create stays cached as null, so
  // later calls at that size return null without retrying.
  static std::map<int32_t, std::unique_ptr<platform::Font>> fonts;
  auto [it, added] = fonts.try_emplace(size);
  if (added) {
    platform::LogFont logFont;
    // A negative height asks for the em size rather than the cell height.
    logFont.height = -size;
    logFont.charSet = platform::SHIFTJIS_CHARSET;
    logFont.quality = platform::ANTIALIASED_QUALITY;
    logFont.setFace(platform::kDefaultFaceName);
    it->second = platform::Font::create(logFont);
  }
  return it->second.get();
}

// Walks the characters of the text with the pen's x; draw gets each glyph and its pen.
template <typename Draw>
int32_t layOut(int32_t size, std::string_view utf8, Draw draw) {
  const platform::Font* font = fontOfSize(size);
  if (!font) return -1;
  // The loop has no increment; it relies on takeChar moving i past each character, one or two
  // bytes in code page 932.
  const std::string text = platform::cp932::fromUtf8(utf8);
  int32_t pen = 0;
  for (size_t i = 0; i < text.size();) {
    const uint32_t character = platform::cp932::takeChar(text, i);
    const std::shared_ptr<const platform::Glyph> glyph = font->glyph(character, platform::GlyphMode::gray);
    draw(*font, *glyph, pen);
    // The pen's final x, the sum of cell advances, is what both drawText and textWidth return.
    pen += glyph->metrics.gmCellIncX;
  }
  return pen;
}

}  // namespace

int32_t drawText(DibImage& p, int32_t x, int32_t y, int32_t size, std::string_view utf8, Rgb c) {
  return layOut(size, utf8, [&](const platform::Font& font, const platform::Glyph& glyph, int32_t pen) {
    const int32_t left = x + pen + glyph.metrics.gmptGlyphOrigin.x;
    // Glyph origin y is measured up from the baseline, so adding the ascent makes y the top of the
    // text cell.
    const int32_t top = y + font.textMetrics().ascent - glyph.metrics.gmptGlyphOrigin.y;
    for (int32_t row = 0; row < glyph.rows; ++row) {
      for (int32_t col = 0; col < glyph.width; ++col) {
        const uint8_t level = glyph.levels[static_cast<size_t>(row * glyph.width + col)];
        if (level == 0 || left + col < 0 || top + row < 0 || left + col >= p.width() || top + row >= p.height()) {
          continue;
        }
        // Grey levels run to 16, so level 16 paints c fully and level 8 blends halfway.
        put(p, left + col, top + row, mix(colourAt(p, left + col, top + row), c, level / 16.0));
      }
    }
  });
}

int32_t textWidth(int32_t size, std::string_view utf8) {
  return layOut(size, utf8, [](const platform::Font&, const platform::Glyph&, int32_t) {});
}

bool save(const DibImage& picture, const std::string& folder, const std::string& name, std::string& error) {
  const std::string path = folder + "/" + name;
  MemoryPictureSink sink;
  std::ofstream out(path, std::ios::binary);
  // A failed encode leaves the sink empty, which the check below reports as a write error.
  if (writePng(picture, sink)) {
    out.write(reinterpret_cast<const char*>(sink.bytes().data()), static_cast<std::streamsize>(sink.bytes().size()));
  }
  if (!out || sink.bytes().empty()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace demo_game
