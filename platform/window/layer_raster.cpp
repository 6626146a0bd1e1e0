#include <algorithm>
#include <cmath>

#include "platform/window/layer_drawing.h"

namespace platform {

namespace {

struct Point {
  double x, y;
};

double edge(const Point& a, const Point& b, double px, double py) { return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x); }

// An edge that is a top edge or a left edge of a clockwise triangle (y growing downwards) owns
// the pixels whose centres lie exactly on it.
bool ownsCentresOn(const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return (dy == 0 && dx > 0) || dy < 0;
}

uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void fillTriangle(const LayerVertex& v0, const LayerVertex& v1In, const LayerVertex& v2In, const PixelRect& clip,
                  const TexturePixels& tex, bool textured, uint8_t* picture, int32_t stride) {
  const LayerVertex* v1 = &v1In;
  const LayerVertex* v2 = &v2In;
  Point p0{v0.x, v0.y}, p1{v1->x, v1->y}, p2{v2->x, v2->y};
  double area = edge(p0, p1, p2.x, p2.y);
  if (area == 0) return;
  if (area < 0) {
    std::swap(v1, v2);
    std::swap(p1, p2);
    area = -area;
  }
  const int32_t x0 = std::max(clip.left, static_cast<int32_t>(std::floor(std::min({p0.x, p1.x, p2.x}))));
  const int32_t x1 = std::min(clip.right, static_cast<int32_t>(std::ceil(std::max({p0.x, p1.x, p2.x}))));
  const int32_t y0 = std::max(clip.top, static_cast<int32_t>(std::floor(std::min({p0.y, p1.y, p2.y}))));
  const int32_t y1 = std::min(clip.bottom, static_cast<int32_t>(std::ceil(std::max({p0.y, p1.y, p2.y}))));
  const bool own0 = ownsCentresOn(p1, p2), own1 = ownsCentresOn(p2, p0), own2 = ownsCentresOn(p0, p1);
  const LayerVertex* v[3] = {&v0, v1, v2};
  for (int32_t y = y0; y < y1; ++y) {
    const double cy = y + 0.5;
    uint8_t* row = picture + static_cast<size_t>(y) * stride;
    for (int32_t x = x0; x < x1; ++x) {
      const double cx = x + 0.5;
      const double w0 = edge(p1, p2, cx, cy), w1 = edge(p2, p0, cx, cy), w2 = edge(p0, p1, cx, cy);
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if ((w0 == 0 && !own0) || (w1 == 0 && !own1) || (w2 == 0 && !own2)) continue;
      const double b[3] = {w0 / area, w1 / area, w2 / area};
      double c[4] = {0, 0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const uint32_t col = v[k]->colour;
        for (int ch = 0; ch < 4; ++ch) c[ch] += b[k] * ((col >> (8 * ch)) & 0xFF);
      }
      if (textured && tex.pixels && tex.width > 0 && tex.height > 0) {
        const double u = b[0] * v[0]->u + b[1] * v[1]->u + b[2] * v[2]->u;
        const double vv = b[0] * v[0]->v + b[1] * v[1]->v + b[2] * v[2]->v;
        const int32_t tx = std::clamp(static_cast<int32_t>(std::floor(u * tex.width)), 0, tex.width - 1);
        const int32_t ty = std::clamp(static_cast<int32_t>(std::floor(vv * tex.height)), 0, tex.height - 1);
        const uint8_t* t = tex.pixels + static_cast<size_t>(ty) * tex.stride + static_cast<size_t>(tx) * (tex.bgr ? 3 : 4);
        const double texel[4] = {static_cast<double>(tex.bgr ? t[2] : t[0]), static_cast<double>(t[1]),
                                 static_cast<double>(tex.bgr ? t[0] : t[2]), tex.bgr ? 255.0 : static_cast<double>(t[3])};
        for (int ch = 0; ch < 4; ++ch) c[ch] = c[ch] * texel[ch] / 255.0;
      }
      const double alpha = c[3] / 255.0;
      if (alpha <= 0) continue;
      uint8_t* p = row + static_cast<size_t>(x) * 3;
      // The picture is blue, green, red.
      p[0] = channel(c[2] * alpha + p[0] * (1 - alpha));
      p[1] = channel(c[1] * alpha + p[1] * (1 - alpha));
      p[2] = channel(c[0] * alpha + p[2] * (1 - alpha));
    }
  }
}

}  // namespace

PixelRect scissorOf(const LayerCommand& c) {
  const int32_t x = static_cast<int32_t>(c.clipLeft), y = static_cast<int32_t>(c.clipTop);
  return {x, y, x + static_cast<int32_t>(c.clipRight - c.clipLeft), y + static_cast<int32_t>(c.clipBottom - c.clipTop)};
}

void rasterizeLayers(const LayerDrawing& drawing, uint8_t* picture, int32_t width, int32_t height, int32_t stride,
                     const TextureLookup& textures) {
  const PixelRect bounds{0, 0, width, height};
  for (const LayerList& list : drawing.lists) {
    for (const LayerCommand& command : list.commands) {
      const PixelRect clip = intersect(scissorOf(command), bounds);
      if (clip.empty()) continue;
      const bool textured = command.texture != kNoTexture;
      const TexturePixels tex = textured && textures ? textures(command.texture) : TexturePixels{};
      const uint32_t end = std::min<uint32_t>(command.firstIndex + command.indexCount, list.indices.size());
      for (uint32_t i = command.firstIndex; i + 2 < end; i += 3) {
        const size_t a = command.vertexOffset + list.indices[i];
        const size_t b = command.vertexOffset + list.indices[i + 1];
        const size_t c = command.vertexOffset + list.indices[i + 2];
        if (a >= list.vertices.size() || b >= list.vertices.size() || c >= list.vertices.size()) continue;
        fillTriangle(list.vertices[a], list.vertices[b], list.vertices[c], clip, tex, textured && tex.pixels, picture,
                     stride);
      }
    }
  }
}

}  // namespace platform
