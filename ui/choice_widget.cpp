/*
 * Lays out a choice button as a message window of its own on the style's box. setup stores the
 * style, the text and the owner, and it must come before attach, which builds the window and draws
 * the text. hover, unhover and show redraw the text through redrawLook. press shows the pushed
 * frame for a blocking pause. A disabled button keeps its look through all of these.
 */
#include "ui/choice_widget.h"

#include "graphics/screen_compositor.h"
#include "platform/time/clock.h"

namespace {

// The pause passed to platform::sleep while press shows the pushed frame; the calling thread is
// blocked for it.
constexpr uint32_t kPressMs = 500;
constexpr int32_t kBoldWeight = 700;

// Sizes of boxes that wrap past the 32-bit range come back as written.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

void ChoiceWidget::setup(const ChoiceBoxStyle& style, const KTString& text, MessageWindowOwner* owner) {
  style_.assign(style);
  text_.assign(text);
  owner_ = owner;
  rect_ = KTRect(style.BoxLeft, style.Boxtop, style.BoxWidth, style.BoxHeight);
}

void ChoiceWidget::attach(WidgetHost* group, int32_t id, bool owned) {
  // Resets all three colours, so colours set before attach are lost and only setters called
  // afterwards take effect.
  normalColour_ = kNormalColour;
  hoverColour_ = kHoverColour;
  disabledColour_ = kDisabledColour;
  Widget::attach(group, id, owned);
  // For example, id 5 puts the frame on layer 70 and the text on layer 71.
  layerBase_ = 2 * id + 60;
  const int32_t w = wrap(int64_t{rect_.right} - rect_.left);
  const int32_t h = wrap(int64_t{rect_.bottom} - rect_.top);
  // Without a frame picture the plane covers the whole button (frame size 0 x 0).
  window_.setup(screen(), owner_, layerBase_ + 1, layerBase_, rect_.left, rect_.top, w, h, style_.MarginWidth,
                style_.MarginHeight, style_.framename.text(), 0, 0, style_.transparency);
  // Sound names that were already given are kept; only empty ones take the style's.
  if (hoverSoundName.isEmpty()) hoverSoundName.assign(style_.onSE);
  if (clickSoundName.isEmpty()) clickSoundName.assign(style_.pushSE);
  if (enabled_) {
    window_.colour = normalColour_;
    if (!style_.framename.isEmpty()) window_.rebuildFrame(style_.framename.text());
  } else {
    window_.colour = disabledColour_;
    // Unlike the enabled path, this falls back to the normal frame and rebuilds even when both
    // names are empty.
    const KTString& frame = style_.disableFramename.isEmpty() ? style_.framename : style_.disableFramename;
    window_.rebuildFrame(frame.text());
  }
  window_.mainFont.logFont.italic = 1;
  window_.mainFont.create();
  // The second create keeps the italic flag from the first, so the font is bold italic.
  window_.mainFont.logFont.weight = kBoldWeight;
  window_.mainFont.create();
  window_.appendText(text_, true);
  // Centres a one-line text.
  window_.moveBy(wrap((int64_t{w} - window_.penX()) / 2), 0);
}

void ChoiceWidget::redrawLook(uint32_t colour, const KTString& frame) {
  window_.colour = colour;
  window_.newPage(false, true);
  window_.appendText(text_, true);
  if (!frame.isEmpty()) window_.rebuildFrame(frame.text());
}

int32_t ChoiceWidget::hover() {
  if (!enabled_) return 1;
  redrawLook(hoverColour_, style_.onFramename);
  return 1;
}

int32_t ChoiceWidget::unhover() {
  if (!enabled_) return 1;
  redrawLook(normalColour_, style_.framename);
  return 1;
}

int32_t ChoiceWidget::press() {
  // A disabled button returns 0; a button with no pushed frame returns 1 and nothing changes on
  // screen.
  if (!enabled_) return 0;
  if (style_.pushFramename.isEmpty()) return 1;
  window_.rebuildFrame(style_.pushFramename.text());
  ScreenCompositor* s = screen();
  if (s) s->redraw();
  platform::sleep(kPressMs);
  // hover puts the hovered look back, and the second redraw shows it.
  hover();
  if (s) s->redraw();
  return 1;
}

void ChoiceWidget::detach() {
  hide();
  window_.releasePlanes();
  hide();
  group_ = nullptr;
}

void ChoiceWidget::show() {
  shown_ = 1;
  // unhover brings back the normal look, so a button that was hidden while hovered reappears
  // normal.
  unhover();
  window_.show(false);
}

void ChoiceWidget::hide() {
  shown_ = 0;
  window_.hide(false);
}
