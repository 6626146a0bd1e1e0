// The sample game's pictures, drawn from shapes: three backgrounds, the message window's frame,
// the choice frames and an emblem with an alpha plane. Every picture is the same on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/alpha_surface.h"
#include "graphics/picture_file.h"
#include "graphics/picture_source.h"
#include "tools/demo_game/demo_game.h"

namespace demo_game {
namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

struct Rgb {
  int r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
  return {static_cast<int>(a.r + (b.r - a.r) * t + 0.5), static_cast<int>(a.g + (b.g - a.g) * t + 0.5),
          static_cast<int>(a.b + (b.b - a.b) * t + 0.5)};
}

void put(DibImage& p, int32_t x, int32_t y, Rgb c) {
  if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return;
  uint8_t* px = p.pixelAddress(x, y);
  px[0] = static_cast<uint8_t>(c.b);
  px[1] = static_cast<uint8_t>(c.g);
  px[2] = static_cast<uint8_t>(c.r);
}

void verticalGradient(DibImage& p, int32_t top, int32_t bottom, Rgb from, Rgb to) {
  for (int32_t y = top; y < bottom; ++y) {
    const Rgb c = mix(from, to, bottom - top > 1 ? double(y - top) / (bottom - top - 1) : 0.0);
    for (int32_t x = 0; x < p.width(); ++x) put(p, x, y, c);
  }
}

void rectangle(DibImage& p, int32_t left, int32_t top, int32_t w, int32_t h, Rgb c) {
  for (int32_t y = top; y < top + h; ++y) {
    for (int32_t x = left; x < left + w; ++x) put(p, x, y, c);
  }
}

// A disc, its edge blended over one pixel.
void disc(DibImage& p, double cx, double cy, double r, Rgb c) {
  for (int32_t y = static_cast<int32_t>(cy - r - 1); y <= static_cast<int32_t>(cy + r + 1); ++y) {
    for (int32_t x = static_cast<int32_t>(cx - r - 1); x <= static_cast<int32_t>(cx + r + 1); ++x) {
      if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) continue;
      const double d = std::hypot(x - cx, y - cy);
      const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
      if (cover <= 0) continue;
      const uint8_t* px = p.pixelAddress(x, y);
      put(p, x, y, mix({px[2], px[1], px[0]}, c, cover));
    }
  }
}

// A frame: a fill with a border of the given width and a thin inner line.
void frame(DibImage& p, Rgb fill, Rgb border, int32_t width, Rgb inner) {
  rectangle(p, 0, 0, p.width(), p.height(), border);
  rectangle(p, width, width, p.width() - 2 * width, p.height() - 2 * width, inner);
  rectangle(p, width + 1, width + 1, p.width() - 2 * width - 2, p.height() - 2 * width - 2, fill);
}

// Numbers from a fixed seed, the same on every run and machine.
class Sequence {
 public:
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  double unit() { return (next() & 0xFFFF) / 65535.0; }

 private:
  uint32_t state_ = 20240601u;
};

void drawTitle(DibImage& p) {
  verticalGradient(p, 0, 420, {12, 18, 54}, {88, 52, 120});
  verticalGradient(p, 420, kHeight, {40, 30, 64}, {16, 12, 28});
  Sequence stars;
  for (int i = 0; i < 140; ++i) {
    const double x = stars.unit() * kWidth;
    const double y = stars.unit() * 400;
    disc(p, x, y, 0.6 + stars.unit() * 1.2, {230, 230, 255});
  }
  disc(p, 610, 150, 64, {250, 240, 200});
  disc(p, 640, 130, 58, mix({12, 18, 54}, {88, 52, 120}, 130.0 / 419));
  // A row of hills on the horizon.
  for (int32_t x = 0; x < kWidth; ++x) {
    const int32_t top = 400 + static_cast<int32_t>(18 * std::sin(x / 70.0) + 10 * std::sin(x / 23.0));
    rectangle(p, x, top, 1, 420 - top + 4, {30, 24, 52});
  }
}

void drawRoom(DibImage& p) {
  verticalGradient(p, 0, 430, {196, 170, 140}, {150, 120, 96});
  verticalGradient(p, 430, kHeight, {110, 74, 48}, {70, 44, 28});
  // The window: a snowy sky behind panes.
  rectangle(p, 470, 70, 250, 250, {90, 64, 44});
  for (int32_t y = 82; y < 308; ++y) {
    const Rgb c = mix({150, 170, 200}, {220, 226, 236}, (y - 82) / 225.0);
    for (int32_t x = 482; x < 708; ++x) put(p, x, y, c);
  }
  rectangle(p, 592, 82, 6, 226, {90, 64, 44});
  rectangle(p, 482, 192, 226, 6, {90, 64, 44});
  Sequence flakes;
  for (int i = 0; i < 60; ++i) disc(p, 484 + flakes.unit() * 222, 84 + flakes.unit() * 222, 1.5, {255, 255, 255});
  // A desk.
  rectangle(p, 60, 330, 330, 24, {120, 80, 50});
  rectangle(p, 80, 354, 18, 110, {100, 66, 40});
  rectangle(p, 352, 354, 18, 110, {100, 66, 40});
  rectangle(p, 150, 318, 90, 12, {240, 236, 220});
}

void drawGarden(DibImage& p) {
  verticalGradient(p, 0, kHeight, {176, 196, 220}, {236, 240, 246});
  for (int32_t x = 0; x < kWidth; ++x) {
    const int32_t top = 300 + static_cast<int32_t>(30 * std::sin(x / 120.0 + 1.0));
    for (int32_t y = top; y < kHeight; ++y) {
      put(p, x, y, mix({250, 250, 255}, {214, 222, 236}, double(y - top) / (kHeight - top)));
    }
  }
  // Bare trees and two paths of footprints.
  for (const int32_t tx : {120, 660}) {
    rectangle(p, tx, 170, 14, 160, {70, 56, 48});
    for (int i = 0; i < 5; ++i) disc(p, tx + 7 + (i - 2) * 22, 160 - (i % 2) * 20, 26, {96, 86, 80});
  }
  for (int i = 0; i < 9; ++i) {
    disc(p, 400 - i * 30, 560 - i * 26, 4, {170, 180, 200});
    disc(p, 400 + i * 30, 560 - i * 26, 4, {170, 180, 200});
  }
}

void drawEmblem(AlphaSurface& p) {
  rectangle(p, 0, 0, p.width(), p.height(), {200, 170, 60});
  DibImage& alpha = p.alphaPlane();
  const double c = (p.width() - 1) / 2.0;
  for (int32_t y = 0; y < p.height(); ++y) {
    for (int32_t x = 0; x < p.width(); ++x) {
      const double d = std::hypot(x - c, y - c);
      const double angle = std::atan2(y - c, x - c);
      // A five-pointed star inside a ring.
      const double star = 32 + 18 * std::cos(5 * angle);
      const bool ring = d >= 50 && d <= 58;
      double cover = ring ? 1.0 : std::clamp(star + 0.5 - d, 0.0, 1.0);
      if (d > 58.5) cover = 0;
      *alpha.pixelAddress(x, y) = static_cast<uint8_t>(cover * 255 + 0.5);
      if (ring) put(p, x, y, {240, 220, 140});
    }
  }
}

bool save(const DibImage& picture, const std::string& folder, const std::string& name, std::string& error) {
  const std::string path = folder + "/" + name;
  MemoryPictureSink sink;
  std::ofstream out(path, std::ios::binary);
  if (writePng(picture, sink)) {
    out.write(reinterpret_cast<const char*>(sink.bytes().data()), static_cast<std::streamsize>(sink.bytes().size()));
  }
  if (!out || sink.bytes().empty()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool drawPictures(const std::string& outFolder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(outFolder + "/CG", ec);
  std::filesystem::create_directories(outFolder + "/Data", ec);
  const std::string cg = outFolder + "/CG";
  const std::string data = outFolder + "/Data";

  DibImage background;
  background.create(kWidth, kHeight, 24);
  drawTitle(background);
  if (!save(background, cg, "title.png", error)) return false;
  drawRoom(background);
  if (!save(background, cg, "room.png", error)) return false;
  drawGarden(background);
  if (!save(background, cg, "garden.png", error)) return false;

  DibImage window;
  window.create(720, 170, 24);
  frame(window, {18, 24, 56}, {150, 170, 220}, 3, {60, 72, 120});
  if (!save(window, data, "window.png", error)) return false;

  DibImage choice;
  choice.create(400, 56, 24);
  frame(choice, {24, 34, 80}, {120, 140, 200}, 2, {50, 60, 110});
  if (!save(choice, data, "choice.png", error)) return false;
  frame(choice, {40, 96, 140}, {230, 240, 255}, 3, {90, 150, 200});
  if (!save(choice, data, "choice_on.png", error)) return false;
  frame(choice, {60, 60, 64}, {110, 110, 116}, 2, {80, 80, 84});
  if (!save(choice, data, "choice_off.png", error)) return false;

  AlphaSurface emblem;
  emblem.create(120, 120, 24);
  emblem.alphaPlane().create(120, 120, 8);
  drawEmblem(emblem);
  return save(emblem, data, "emblem.png", error);
}

}  // namespace demo_game
