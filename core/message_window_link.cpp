/*
 * Carries the BOX tag's layout, the frame's opacity and the main font's weight and italic into the
 * wrapped MessageWindow; each font change rebuilds the font at once.
 */
#include "core/message_window_link.h"

#include "graphics/screen_compositor.h"
#include "graphics/z_keys.h"

namespace {

constexpr int32_t kBold = 700;
constexpr int32_t kNormal = 400;

}  // namespace

void MessageWindowLink::setUpBox(const TextBoxStyle& style, int32_t x) {
  // An empty frame name goes as null; x gives the left edge, the style the rest, on whatever
  // screen and owner setEngine last set.
  window_.setup(screen_, owner_, zkey::kMessageText, zkey::kMessageFrame, x, style.Boxtop, style.BoxWidth,
                style.BoxHeight, style.MarginWidth, style.MarginHeight,
                style.framename.isEmpty() ? nullptr : style.framename.text(), 0, 0, MessageWindow::kDefaultTransparency);
}

void MessageWindowLink::setFrameOpacity(int32_t percent) {
  if (ScreenCompositor* screen = window_.windowCompositor()) screen->setSpriteOpacity(window_.frameLayer(), percent);
}

void MessageWindowLink::setBold(bool on) {
  window_.mainFont.logFont.weight = on ? kBold : kNormal;
  window_.mainFont.create();
}

void MessageWindowLink::setItalic(bool on) {
  window_.mainFont.logFont.italic = on ? 1 : 0;
  window_.mainFont.create();
}
