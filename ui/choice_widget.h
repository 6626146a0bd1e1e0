// ChoiceWidget: a framed choice button, a message window of its own laid out from a
// "CHOICE.INI" box, with frame pictures and text colours for the normal, hovered, pressed and
// disabled looks. Its frame is on layer 2 x id + 60, its text one above.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "ui/message_window.h"
#include "ui/text_box_style.h"
#include "ui/widget.h"

class ChoiceWidget : public Widget {
 public:
  static constexpr uint32_t kNormalColour = 0xFFCCC7;
  static constexpr uint32_t kHoverColour = 0xFFFFFF;
  static constexpr uint32_t kDisabledColour = 0x909090;

  // Copies the box and the text; the rectangle is the box's.
  void setup(const ChoiceBoxStyle& style, const KTString& text, MessageWindowOwner* owner);

  int32_t press() override;
  int32_t hover() override;
  int32_t unhover() override;
  // Sets up the window on the group's compositor with the look of the enabled state, draws
  // the text in bold italic and centres a one-line text.
  void attach(WidgetHost* group, int32_t id, bool owned) override;
  void detach() override;
  void show() override;
  void hide() override;

  void setHoverColour(uint32_t c) { hoverColour_ = c; }
  void setNormalColour(uint32_t c) { normalColour_ = c; }
  void setDisabledColour(uint32_t c) { disabledColour_ = c; }

  MessageWindow& window() { return window_; }
  const ChoiceBoxStyle& style() const { return style_; }
  int32_t layerBase() const { return layerBase_; }

 private:
  // Draws the text again at once in colour and, when frame is not empty, takes that frame.
  void redrawLook(uint32_t colour, const KTString& frame);

  MessageWindow window_;
  int32_t layerBase_ = 0;
  KTString text_;
  uint32_t hoverColour_ = kHoverColour;
  uint32_t normalColour_ = kNormalColour;
  uint32_t disabledColour_ = kDisabledColour;
  ChoiceBoxStyle style_;
  MessageWindowOwner* owner_ = nullptr;
};
