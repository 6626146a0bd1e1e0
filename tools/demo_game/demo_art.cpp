// The sample game's pictures, drawn from shapes: the backgrounds (one wider than the screen, for
// a scroll), the message window's frame, the choice frames and an emblem with an alpha plane.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "graphics/alpha_surface.h"
#include "tools/demo_game/demo_drawing.h"
#include "tools/demo_game/demo_game.h"

namespace demo_game {
namespace {

constexpr int32_t kWidth = kScreenWidth;
constexpr int32_t kHeight = kScreenHeight;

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
  // The dark of the crescent is the sky behind it, row by row.
  ellipse(p, 640, 130, 58, 58, [](double, double v) { return mix({12, 18, 54}, {88, 52, 120}, (130 + 58 * v) / 419); });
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

// Footprints along the straight line from (x0, y0) to (x1, y1), left and right in turn; nearer
// the bottom of the picture they are larger.
void footprints(DibImage& p, double x0, double y0, double x1, double y1, double spacing) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  const double nx = -(y1 - y0) / length, ny = (x1 - x0) / length;
  const Rgb print{168, 178, 200};
  int side = 0;
  for (double t = 0; t <= length; t += spacing, side ^= 1) {
    const double x = x0 + (x1 - x0) * t / length + nx * (side ? 5 : -5);
    const double y = y0 + (y1 - y0) * t / length + ny * (side ? 5 : -5);
    const double scale = 0.5 + 0.5 * (y - 300) / 300;
    ellipse(p, x, y, 5 * scale, 3 * scale, [&](double, double) { return print; });
  }
}

// A bare tree with snow on its crown, standing on the ground at (x, foot).
void tree(DibImage& p, int32_t x, int32_t foot, int32_t height) {
  rectangle(p, x - 6, foot - height, 12, height, {70, 56, 48});
  for (int i = 0; i < 5; ++i) {
    const double cx = x + (i - 2) * 20, cy = foot - height - 10 - (i % 2) * 18;
    disc(p, cx, cy, 24, {96, 86, 80});
    disc(p, cx, cy - 8, 14, {236, 240, 248});
  }
}

// The garden seen from the house to the fork of the paths: wider than the screen, for a scroll.
void drawGardenWide(DibImage& p) {
  const int32_t w = p.width();
  verticalGradient(p, 0, kHeight, {150, 176, 210}, {236, 240, 246});
  // Far hills, pale in the haze.
  for (int32_t x = 0; x < w; ++x) {
    const int32_t top = 250 + static_cast<int32_t>(26 * std::sin(x / 150.0) + 12 * std::sin(x / 47.0 + 2));
    rectangle(p, x, top, 1, 340 - top, {196, 206, 226});
  }
  // The snow of the garden.
  for (int32_t x = 0; x < w; ++x) {
    const int32_t top = 320 + static_cast<int32_t>(14 * std::sin(x / 210.0 + 0.5));
    for (int32_t y = top; y < kHeight; ++y) {
      put(p, x, y, mix({252, 252, 255}, {214, 222, 238}, double(y - top) / (kHeight - top)));
    }
  }
  // The house the walk starts from, its window lit.
  rectangle(p, 70, 250, 260, 200, {150, 120, 96});
  // The roof, a triangle over the walls.
  for (int32_t y = 0; y < 70; ++y) {
    const int32_t half = 20 + y * 130 / 70;
    rectangle(p, 200 - half, 180 + y, 2 * half, 1, {120, 90, 72});
  }
  rectangle(p, 50, 240, 300, 14, {240, 244, 250});
  rectangle(p, 110, 300, 70, 60, {250, 220, 150});
  rectangle(p, 143, 300, 4, 60, {120, 90, 72});
  rectangle(p, 220, 330, 60, 120, {96, 70, 52});
  for (const int32_t x : {430, 660, 900, 1310}) tree(p, x, 360, 150);
  footprints(p, 250, 470, 640, 540, 26);
  footprints(p, 640, 540, 1000, 570, 26);
  footprints(p, 1000, 570, 760, 380, 24);
  footprints(p, 1000, 570, 1240, 380, 24);
}

// The frozen pond: the winter sky lies on its ice.
void drawPond(DibImage& p) {
  verticalGradient(p, 0, 270, {120, 150, 200}, {220, 228, 240});
  verticalGradient(p, 270, kHeight, {246, 248, 252}, {206, 214, 232});
  // A row of dark firs beyond the pond.
  for (int32_t x = 0; x < kWidth; x += 2) {
    const int32_t top = 190 + static_cast<int32_t>(22 * std::abs(std::sin(x / 18.0)) + 10 * std::sin(x / 61.0));
    rectangle(p, x, top, 2, 282 - top, {60, 80, 96});
  }
  rectangle(p, 0, 270, kWidth, 12, {240, 244, 250});
  ellipse(p, 400, 420, 310, 112, [](double, double v) { return mix({214, 226, 242}, {128, 156, 204}, (v + 1) / 2); });
  // Cracks in the ice.
  Sequence cracks(77);
  for (int i = 0; i < 6; ++i) {
    double x = 200 + cracks.unit() * 400, y = 360 + cracks.unit() * 110;
    for (int k = 0; k < 40; ++k) {
      put(p, static_cast<int32_t>(x), static_cast<int32_t>(y), {236, 242, 252});
      x += 2.2;
      y += (cracks.unit() - 0.5) * 2.4;
    }
  }
  for (const int32_t x : {90, 710}) tree(p, x, 330, 130);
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
  // The ending shows the room and the pond again, small and framed.
  DibImage memory;
  memory.create(320, 240, 24);
  const auto keep = [&](const char* name) {
    DibImage small;
    small.create(312, 232, 24);
    reduce(background, small);
    rectangle(memory, 0, 0, 320, 240, {236, 240, 248});
    for (int32_t y = 0; y < 232; ++y) {
      for (int32_t x = 0; x < 312; ++x) put(memory, x + 4, y + 4, colourAt(small, x, y));
    }
    return save(memory, cg, name, error);
  };
  drawRoom(background);
  if (!keep("memory1.png")) return false;
  drawPond(background);
  if (!save(background, cg, "pond.png", error) || !keep("memory2.png")) return false;
  DibImage wide;
  wide.create(1400, kHeight, 24);
  drawGardenWide(wide);
  if (!save(wide, cg, "garden_wide.png", error)) return false;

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
  return save(emblem, data, "emblem.png", error) && drawEndingPictures(outFolder, error) &&
         drawBacklogPictures(outFolder, error);
}

}  // namespace demo_game
