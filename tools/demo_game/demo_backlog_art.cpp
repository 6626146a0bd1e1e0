// The backlog screen's pictures: the side panel and its five buttons (close and the four page
// steps), each button a strip of three frames side by side: normal, hovered, pressed.
#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/alpha_surface.h"
#include "tools/demo_game/demo_drawing.h"
#include "tools/demo_game/demo_game.h"

namespace demo_game {
namespace {

constexpr int32_t kButtonWidth = 80;
constexpr int32_t kPanelWidth = 100;

struct FrameLook {
  Rgb fill, border, inner, label;
};

// Normal, hovered and pressed.
constexpr FrameLook kLooks[3] = {{{24, 34, 80}, {120, 140, 200}, {50, 60, 110}, {210, 220, 240}},
                                 {{40, 96, 140}, {230, 240, 255}, {90, 150, 200}, {255, 255, 255}},
                                 {{70, 130, 180}, {255, 255, 255}, {140, 190, 230}, {255, 255, 255}}};

bool drawButton(const std::string& data, const char* name, int32_t height, std::string_view label,
                std::string& error) {
  DibImage strip;
  strip.create(3 * kButtonWidth, height, 24);
  DibImage cell;
  cell.create(kButtonWidth, height, 24);
  constexpr int32_t kLabelSize = 16;
  const int32_t width = textWidth(kLabelSize, label);
  for (int32_t f = 0; f < 3; ++f) {
    const FrameLook& look = kLooks[f];
    frame(cell, look.fill, look.border, 2, look.inner);
    if (width >= 0) drawText(cell, (kButtonWidth - width) / 2, (height - kLabelSize) / 2 - 2, kLabelSize, label, look.label);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < kButtonWidth; ++x) put(strip, f * kButtonWidth + x, y, colourAt(cell, x, y));
    }
  }
  return save(strip, data, name, error);
}

// A dark band down the right edge, its left side fading in over a few pixels.
void drawPanel(AlphaSurface& p) {
  verticalGradient(p, 0, p.height(), {16, 20, 44}, {36, 30, 60});
  rectangle(p, 6, 0, 2, p.height(), {120, 140, 200});
  DibImage& alpha = p.alphaPlane();
  for (int32_t y = 0; y < p.height(); ++y) {
    for (int32_t x = 0; x < p.width(); ++x) {
      *alpha.pixelAddress(x, y) = static_cast<uint8_t>(x < 6 ? 40 * (x + 1) : 255);
    }
  }
}

}  // namespace

bool drawBacklogPictures(const std::string& outFolder, std::string& error) {
  const std::string data = outFolder + "/Data";
  AlphaSurface panel;
  panel.create(kPanelWidth, kScreenHeight, 24);
  panel.alphaPlane().create(kPanelWidth, kScreenHeight, 8);
  drawPanel(panel);
  return drawButton(data, "log_01.png", 60, "閉じる", error) && drawButton(data, "log_02.png", 30, "▲▲", error) &&
         drawButton(data, "log_03.png", 30, "▲", error) && drawButton(data, "log_04.png", 30, "▼", error) &&
         drawButton(data, "log_05.png", 30, "▼▼", error) && save(panel, data, "log_06.png", error);
}

}  // namespace demo_game
