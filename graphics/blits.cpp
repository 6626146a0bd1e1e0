/*
 * Draws a rectangle of one DibImage onto a 24-bit one. Each entry point checks both pictures,
 * clips the rectangle with clip and then works row by row: draw, shared by the four blits, picks
 * per row among the palette path, the two alpha-onto rules and the row kernels, while blendRect
 * and copyRectMmx run their own loops. 8-bit sources go through drawIndexedRow, which turns
 * indices into colours and weights in chunks of kChunk pixels and hands them to the SIMD weighted
 * mix.
 */
#include "graphics/blits.h"

#include <algorithm>
#include <cstring>

#include "foundation/game_settings.h"
#include "graphics/alpha_surface.h"
#include "graphics/blend_kernels.h"
#include "graphics/blend_simd.h"

namespace {

// Destination corner (dx, dy), source corner (sx, sy) and size w x h, in pixels.
struct Area {
  int32_t dx, dy, sx, sy, w, h;
};

struct Extent {
  int32_t width, height;
};

Extent extentOf(const DibImage& p) { return {p.width(), p.height()}; }

// The alpha plane's size: an AlphaSurface's own plane, or the picture's size for any other
// class that reports a plane.
Extent alphaExtent(const DibImage& p) {
  // The cast yields null for any picture that is not an AlphaSurface, which falls back to the
  // picture's own size.
  if (const auto* s = dynamic_cast<const AlphaSurface*>(&p)) return extentOf(s->alphaPlane());
  return extentOf(p);
}

// Cuts the area down to the part inside the source and the destination.
bool clip(Area& r, Extent source, Extent destination) {
  // x0 is the number of leading columns to drop so both corners reach 0; x1 the columns that fit
  // in the request, the source and the destination. Example dx = -3, sx = 2, w = 10, source width
  // 8, destination width 20: x0 = 3, x1 = min(10, 6, 23) = 6, giving dx 0, sx 5, w 3. The 64-bit
  // math keeps negations and differences of any int32 inputs from overflowing.
  int64_t x0 = std::max<int64_t>({0, -int64_t{r.sx}, -int64_t{r.dx}});
  int64_t y0 = std::max<int64_t>({0, -int64_t{r.sy}, -int64_t{r.dy}});
  int64_t x1 = std::min<int64_t>(
      {r.w, int64_t{source.width} - r.sx, int64_t{destination.width} - r.dx});
  int64_t y1 = std::min<int64_t>(
      {r.h, int64_t{source.height} - r.sy, int64_t{destination.height} - r.dy});
  // A zero or negative size, or no overlap, draws nothing.
  if (x0 >= x1 || y0 >= y1) return false;
  // Each result lies inside its picture, so the casts back to int32 lose nothing.
  r = {static_cast<int32_t>(r.dx + x0), static_cast<int32_t>(r.dy + y0),
       static_cast<int32_t>(r.sx + x0), static_cast<int32_t>(r.sy + y0),
       static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
  return true;
}

Extent smaller(Extent a, Extent b) {
  return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

bool drawableDestination(const DibImage& p) { return p.bits() && p.bitsPerPixel() == 24; }

// Key -1 becomes the source's top-left colour or index; -2 stays "no key".
int32_t resolveKey(const DibImage& source, int32_t key) {
  if (key != kTopLeftColourKey) return key;
  // Every caller checks the source's bits and clips first, and a successful clip means pixel (0,
  // 0) exists.
  const uint8_t* p = source.pixelAddress(0, 0);
  return source.bitsPerPixel() == 24 ? pixelColour(p) : p[0];
}

// Bounds the stack buffers of drawIndexedRow: 768 colour bytes and 256 weights.
constexpr int32_t kChunk = 256;

// Mixes palette colours into a row with the MMX mix: weightOf(i, index) gives each pixel's
// weight (0 leaves it).
template <class WeightOf>
void drawIndexedRow(int32_t n, uint8_t* dst, const uint8_t* indices,
                    const platform::RgbQuad* palette, WeightOf weightOf) {
  const blend_simd::Kernels& simd = blend_simd::simdKernels();
  uint8_t colours[kChunk * 3];
  uint16_t weights[kChunk];
  for (int32_t start = 0; start < n; start += kChunk) {
    // Example n = 600: chunks of 256, 256 and 88 pixels.
    int32_t count = std::min(kChunk, n - start);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t index = indices[start + i];
      const platform::RgbQuad& c = palette[index];
      // Palette colours are laid out blue, green, red, as in the 24-bit rows.
      colours[3 * i] = c.blue;
      colours[3 * i + 1] = c.green;
      colours[3 * i + 2] = c.red;
      // weightOf gets the pixel's x in the whole row, not in the chunk, so it can index row-wide
      // arrays such as the alpha row.
      weights[i] = weightOf(start + i, index);
    }
    simd.mixWeighted(count, dst + 3 * start, colours, weights);
  }
}

// In draw, kOnto differs from kBlit only for sources with an alpha plane, and the form only
// changes which row rule is taken.
enum class Kind { kBlit, kOnto };
enum class Form { kPlain, kMmx };

void draw(Kind kind, Form form, const DibImage& source, DibImage& destination, Area r,
          int32_t colourKey, int32_t opacityPercent) {
  if (!drawableDestination(destination) || !source.header() || !source.bits()) return;
  const int32_t depth = source.bitsPerPixel();
  if (depth != 24 && depth != 8) return;
  const bool alpha = source.hasAlpha();
  const bool alphaOnto = kind == Kind::kOnto && alpha && destination.hasAlpha();
  Extent src = extentOf(source), dst = extentOf(destination);
  // Clipping to the smaller of picture and plane keeps every alpha read inside the plane; the
  // destination plane limits the area only when it is written.
  if (alpha) src = smaller(src, alphaExtent(source));
  if (alphaOnto) dst = smaller(dst, alphaExtent(destination));
  if (!clip(r, src, dst)) return;

  const uint8_t a = opacityByte(opacityPercent);
  const int32_t key = resolveKey(source, colourKey);
  const bool keyed = key != kNoColourKey;

  for (int32_t i = 0; i < r.h; ++i) {
    uint8_t* d = destination.pixelAddress(r.dx, r.dy + i);
    const uint8_t* s = source.pixelAddress(r.sx, r.sy + i);
    const uint8_t* m = alpha ? source.alphaAddress(r.sx, r.sy + i) : nullptr;

    if (depth == 8) {
      // Indices are compared with the key's low byte; keyed is false for kNoColourKey, so that
      // byte is then unused.
      const uint8_t keyIndex = static_cast<uint8_t>(key);
      drawIndexedRow(r.w, d, s, source.header()->colors, [&](int32_t x, uint8_t index) {
        if (keyed && index == keyIndex) return uint16_t{0};
        // With a plane the weight is (alpha x a) >> 8, at most 254; without one it is a.
        return static_cast<uint16_t>(m ? (m[x] * a) >> 8 : a);
      });
      // This branch comes first, so an 8-bit source never changes the destination alpha, even when
      // alphaOnto holds.
      continue;
    }
    if (alphaOnto) {
      uint8_t* da = destination.alphaAddress(r.dx, r.dy + i);
      // Keyed pixels get weight 0 and keep their destination alpha.
      auto out = [&](int32_t x) { return keyed && pixelColour(s + 3 * x) == key; };
      // Both forms take this branch; example alpha 128, a 255: weight 127.
      blend_simd::mixEach(r.w, d, s, [&](int32_t x) {
        return static_cast<uint16_t>(out(x) ? 0 : (m[x] * a) >> 8);
      });
      for (int32_t x = 0; x < r.w; ++x) {
        // The raw source alpha, not the weight, is added and capped: 128 + 128 gives 255.
        if (!out(x)) da[x] = static_cast<uint8_t>(std::min(255, da[x] + m[x]));
      }
    } else if (alpha && kind == Kind::kOnto && form == Form::kPlain) {
      blend_simd::mixEach(r.w, d, s, [&](int32_t x) {
        // Example alpha 128, a 200: weight 73; alpha 50, a 200: -5, so the pixel is left. The
        // weight never exceeds 255.
        int32_t w = m[x] + a - 255;
        return static_cast<uint16_t>(w <= 0 || (keyed && pixelColour(s + 3 * x) == key) ? 0 : w);
      });
    } else if (alpha && keyed) {
      blendRowMaskedKeyed(r.w, a, d, s, m, key);
    } else if (alpha) {
      (form == Form::kMmx ? blendRowMaskedMmx : blendRowMasked)(r.w, a, d, s, m);
    } else if (keyed) {
      blendRowKeyed(r.w, a, d, s, key);
    } else {
      (form == Form::kMmx ? blendRowMmx : blendRow)(r.w, a, d, s);
    }
  }
}

}  // namespace

void blitMmx(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
             int32_t sy, int32_t w, int32_t h, int32_t colourKey, int32_t opacityPercent) {
  draw(Kind::kBlit, Form::kMmx, source, destination, {dx, dy, sx, sy, w, h}, colourKey,
       opacityPercent);
}

void blitPlain(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
               int32_t sy, int32_t w, int32_t h, int32_t colourKey, int32_t opacityPercent) {
  draw(Kind::kBlit, Form::kPlain, source, destination, {dx, dy, sx, sy, w, h}, colourKey,
       opacityPercent);
}

void blitOntoMmx(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy,
                 int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t colourKey,
                 int32_t opacityPercent) {
  draw(Kind::kOnto, Form::kMmx, source, destination, {dx, dy, sx, sy, w, h}, colourKey,
       opacityPercent);
}

void blitOntoPlain(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy,
                   int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t colourKey,
                   int32_t opacityPercent) {
  draw(Kind::kOnto, Form::kPlain, source, destination, {dx, dy, sx, sy, w, h}, colourKey,
       opacityPercent);
}

// Reads GameSettings::MMXUsed on each call.
void blitOnto(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
              int32_t sy, int32_t w, int32_t h, int32_t colourKey, int32_t opacityPercent) {
  (GameSettings::MMXUsed.load() ? blitOntoMmx : blitOntoPlain)(
      source, destination, dx, dy, sx, sy, w, h, colourKey, opacityPercent);
}

void blendRect(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
               int32_t sy, int32_t w, int32_t h, int32_t colourKey, int32_t alpha) {
  if (!drawableDestination(destination) || !source.header() || !source.bits()) return;
  const int32_t depth = source.bitsPerPixel();
  if (depth != 24 && depth != 8) return;
  Area r{dx, dy, sx, sy, w, h};
  if (!clip(r, extentOf(source), extentOf(destination))) return;
  // The 24-bit path ignores the colour key, and its clip ignores any alpha planes.
  if (depth == 24) {
    for (int32_t i = 0; i < r.h; ++i) {
      uint8_t* d = destination.pixelAddress(r.dx, r.dy + i);
      const uint8_t* s = source.pixelAddress(r.sx, r.sy + i);
      if (alpha == 255) {
        // memmove stays correct if the two rows overlap in memory.
        std::memmove(d, s, size_t(r.w) * 3);
      } else {
        // The cast keeps only the low byte, so 256 becomes 0 and other values outside 0..255 wrap.
        blendRow(r.w, static_cast<uint8_t>(alpha), d, s);
      }
    }
    return;
  }
  const int32_t key = resolveKey(source, colourKey);
  const bool keyed = key != kNoColourKey;
  const uint8_t keyIndex = static_cast<uint8_t>(key);
  // Below 0 leaves the pixels, above 256 is taken as 256, which replaces them.
  const auto weight = static_cast<uint16_t>(std::clamp(alpha, 0, 256));
  for (int32_t i = 0; i < r.h; ++i) {
    drawIndexedRow(r.w, destination.pixelAddress(r.dx, r.dy + i),
                   source.pixelAddress(r.sx, r.sy + i), source.header()->colors,
                   [&](int32_t, uint8_t index) -> uint16_t {
                     return keyed && index == keyIndex ? 0 : weight;
                   });
  }
}

void copyRectMmx(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy,
                 int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t /*key*/,
                 int32_t /*alpha*/) {
  // Both pictures must be 24-bit with pixels; rows are copied whole after clipping.
  if (!drawableDestination(destination) || !drawableDestination(source)) return;
  Area r{dx, dy, sx, sy, w, h};
  if (!clip(r, extentOf(source), extentOf(destination))) return;
  for (int32_t i = 0; i < r.h; ++i) {
    std::memmove(destination.pixelAddress(r.dx, r.dy + i), source.pixelAddress(r.sx, r.sy + i),
                 size_t(r.w) * 3);
  }
}
