// The drawing of the sample game's pictures: colours, fills, discs, frames, text in the
// player's own face, a box-filtered reduction and the PNG writer. Every picture is the same on
// every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/dib_image.h"

namespace demo_game {

constexpr int32_t kScreenWidth = 800;
constexpr int32_t kScreenHeight = 600;

struct Rgb {
  int r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t);
// Pixels outside the picture are left out.
void put(DibImage& p, int32_t x, int32_t y, Rgb c);
Rgb colourAt(const DibImage& p, int32_t x, int32_t y);
void verticalGradient(DibImage& p, int32_t top, int32_t bottom, Rgb from, Rgb to);
void rectangle(DibImage& p, int32_t left, int32_t top, int32_t w, int32_t h, Rgb c);
// A disc, its edge blended over one pixel.
void disc(DibImage& p, double cx, double cy, double r, Rgb c);
// An ellipse filled with the colour that shade gives for its offset from the centre (-1..1 on
// each axis), its edge blended over one pixel.
template <typename Shade>
void ellipse(DibImage& p, double cx, double cy, double rx, double ry, Shade shade);
// A frame: a fill with a border of the given width and a thin inner line.
void frame(DibImage& p, Rgb fill, Rgb border, int32_t width, Rgb inner);
// Writes source reduced to target's size into target, each target pixel the mean of the
// source pixels it covers.
void reduce(const DibImage& source, DibImage& target);

// Text (UTF-8) in IPA P Gothic of an em of size pixels, anti-aliased; (x, y) is the top-left of
// the text's cell. Returns the width drawn; -1 when the face cannot be opened.
int32_t drawText(DibImage& p, int32_t x, int32_t y, int32_t size, std::string_view utf8, Rgb c);
// The width of the text as drawText would draw it; -1 without the face.
int32_t textWidth(int32_t size, std::string_view utf8);

// Numbers from a fixed seed, the same on every run and machine.
class Sequence {
 public:
  explicit Sequence(uint32_t seed = 20240601u) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  double unit() { return (next() & 0xFFFF) / 65535.0; }

 private:
  uint32_t state_;
};

// Writes the picture as folder/name in PNG; false with the reason in error.
bool save(const DibImage& picture, const std::string& folder, const std::string& name, std::string& error);

template <typename Shade>
void ellipse(DibImage& p, double cx, double cy, double rx, double ry, Shade shade) {
  for (auto y = static_cast<int32_t>(cy - ry - 1); y <= static_cast<int32_t>(cy + ry + 1); ++y) {
    for (auto x = static_cast<int32_t>(cx - rx - 1); x <= static_cast<int32_t>(cx + rx + 1); ++x) {
      if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) continue;
      const double u = (x - cx) / rx;
      const double v = (y - cy) / ry;
      const double d = std::sqrt(u * u + v * v);
      // The distance to the edge in pixels, roughly, along the smaller radius.
      const double cover = std::clamp((1 - d) * std::min(rx, ry) + 0.5, 0.0, 1.0);
      if (cover <= 0) continue;
      put(p, x, y, mix(colourAt(p, x, y), shade(u, v), cover));
    }
  }
}

}  // namespace demo_game
