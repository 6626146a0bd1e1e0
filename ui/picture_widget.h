// PictureWidget: the common slots of the widgets that show one picture on layer 2 x id + 160
// (image and thumbnail buttons, fixed pictures, links): the sprite is added at attach, hidden,
// and leaves at detach; show draws the normal look first.
#pragma once

#include <cstdint>

#include "ui/widget.h"
#include "ui/widget_sprite.h"

class PictureWidget : public Widget {
 public:
  explicit PictureWidget(int32_t frames) : sprite_(frames) {}

  void attach(WidgetHost* group, int32_t id, bool owned) override;
  void detach() override;
  void show() override;
  void hide() override;

  int32_t layer() const { return sprite_.layer; }
  int32_t frameCount() const { return sprite_.frames; }
  AlphaSurface& picture() { return sprite_.picture; }

 protected:
  WidgetSprite sprite_;
};
