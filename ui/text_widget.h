// TextWidget: a text option drawn by a text box of its own on layer 2 x id + 160, in its normal
// colour, and again at once in its hover colour while hovered.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "ui/text_box.h"
#include "ui/widget.h"

class TextWidget : public Widget {
 public:
  static constexpr uint32_t kDefaultHover = 0x0000FF;
  static constexpr uint32_t kDefaultNormal = 0xFFFFFF;

  // The rectangle (x, y, x + w, y + h) and a w x h text box of owner.
  void create(const KTString& text, TextBoxOwner* owner, int32_t x, int32_t y, int32_t w, int32_t h);

  void release() override;
  int32_t hover() override;
  int32_t unhover() override;
  void moveBy(int32_t dx, int32_t dy) override;
  void moveTo(int32_t x, int32_t y) override;
  void attach(WidgetHost* group, int32_t id, bool owned) override;
  void detach() override;
  void show() override;
  void hide() override;
  // The text, the hover and normal colours, then the base record.
  void save(KTFile& file) override;
  void load(KTFile& file) override;

  void setHoverColour(uint32_t c) { hoverColour_ = c; }
  void setNormalColour(uint32_t c) { normalColour_ = c; }

  TextBox& textBox() { return box_; }
  const KTString& text() const { return text_; }
  int32_t layer() const { return layer_; }

 private:
  // Draws the text again at once in colour, when shown.
  void redrawIn(uint32_t colour);

  TextBox box_;
  int32_t layer_ = 0;
  KTString text_;
  uint32_t hoverColour_ = kDefaultHover;
  uint32_t normalColour_ = kDefaultNormal;
};
