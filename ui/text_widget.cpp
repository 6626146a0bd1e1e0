/*
 * Shows a text option through a private TextBox that is set up at the origin and moved into place
 * on attach. attach registers the box's picture as a sprite on the widget's layer. hover, unhover
 * and show redraw the whole text at once in a colour. save writes the text and both colours before
 * the base record, and load reads them back in the same order.
 */
#include "ui/text_widget.h"

#include "foundation/save_stream.h"
#include "graphics/screen_compositor.h"
#include "ui/slot_block.h"
#include "ui/widget_sprite.h"

namespace {

constexpr int32_t kTopLeftColourKey = -1;

}  // namespace

void TextWidget::create(const KTString& text, TextBoxOwner* owner, int32_t x, int32_t y, int32_t w, int32_t h) {
  rect_ = KTRect(x, y, w, h);
  text_.assign(text);
  box_.init(owner, w, h);
}

void TextWidget::release() {
  detach();
  box_.releaseResources();
}

void TextWidget::redrawIn(uint32_t colour) {
  if (!shown_) return;
  box_.colour = colour;
  // Starts a new page and appends the full text instantly, so each colour change repaints
  // everything.
  box_.newPage(false, true);
  box_.appendText(text_, true);
}

int32_t TextWidget::hover() {
  redrawIn(hoverColour_);
  // Returns 1, where the base handler returns 0.
  return 1;
}

int32_t TextWidget::unhover() {
  redrawIn(normalColour_);
  return 1;
}

void TextWidget::moveBy(int32_t dx, int32_t dy) {
  Widget::moveBy(dx, dy);
  box_.moveBy(dx, dy);
}

void TextWidget::moveTo(int32_t x, int32_t y) {
  Widget::moveTo(x, y);
  box_.moveTo(x, y);
}

void TextWidget::attach(WidgetHost* group, int32_t id, bool owned) {
  Widget::attach(group, id, owned);
  layer_ = WidgetSprite::layerFor(id);
  box_.compositor = screen();
  box_.textLayer = layer_;
  // The sprite and the text area start at (0, 0): one move places both.
  if (box_.compositor) box_.compositor->addSprite(layer_, &box_.picture(), kTopLeftColourKey, 1, false);
  // The box was set up at (0, 0), so moving it by the rectangle's corner puts the text and sprite
  // where create placed the widget.
  box_.TextBox::moveBy(rect_.left, rect_.top);
}

void TextWidget::detach() {
  // Hides first, while the box still holds the compositor, so the sprite is hidden on screen;
  // after releaseResources the second hide only clears shown_.
  hide();
  box_.releaseResources();
  hide();
  group_ = nullptr;
}

void TextWidget::show() {
  shown_ = 1;
  // shown_ is set first because redrawIn does nothing while it is 0.
  unhover();
  if (box_.compositor) box_.compositor->showSprite(layer_, false);
}

void TextWidget::hide() {
  shown_ = 0;
  if (box_.compositor) box_.compositor->hideSprite(layer_, false);
}

void TextWidget::save(KTFile& file) {
  slot_block::writeText(file, text_);
  slot_block::writeInt32(file, static_cast<int32_t>(hoverColour_));
  slot_block::writeInt32(file, static_cast<int32_t>(normalColour_));
  Widget::save(file);
}

void TextWidget::load(KTFile& file) {
  readString(file, text_);
  hoverColour_ = static_cast<uint32_t>(slot_block::readInt32(file));
  normalColour_ = static_cast<uint32_t>(slot_block::readInt32(file));
  Widget::load(file);
}
