// LinkWidget: the rectangle the text renderer lays over linked text: a white one-pixel
// underline, with the fill colour laid over the text at about half opacity while hovered.
// The select loop's click wait acts on a chosen link; pressing it has no look.
#pragma once

#include <cstdint>

#include "ui/text_box_owner.h"
#include "ui/widget.h"
#include "ui/widget_sprite.h"

class LinkWidget : public Widget, public TextLink {
 public:
  static constexpr uint32_t kDefaultFill = 0x0000FF;

  LinkWidget() { kind = kLink; }

  // The rectangle (x, y, x + w, y + h) and its picture.
  void createAt(int32_t x, int32_t y, int32_t w, int32_t h);
  // Rows 0 to h - 2 in the fill colour, the last row white; alpha 127 above, 255 on the last.
  void buildSurfaces();

  // The text renderer's link: over rect, named after target, attached to group under id and
  // owned by it.
  static LinkWidget* attachNew(WidgetHost& group, const KTRect& rect, const KTString& target, int32_t id);

  int32_t press() override;
  int32_t hover() override;
  int32_t unhover() override;
  void attach(WidgetHost* group, int32_t id, bool owned) override;
  void detach() override;
  void show() override;
  void hide() override;
  // The fill colour, then the base record.
  void save(KTFile& file) override;
  void load(KTFile& file) override;

  int32_t layer() const { return sprite_.layer; }
  AlphaSurface& picture() { return sprite_.picture; }

  uint32_t fillColour = kDefaultFill;

 private:
  // Alpha of rows 0 to h - 2, then the rectangle is marked dirty without a redraw.
  void setFillAlpha(uint8_t alpha);

  WidgetSprite sprite_;
};
