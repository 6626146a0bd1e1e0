// LinkWidget: the rectangle the text renderer lays over linked text: a white one-pixel
// underline, with the fill colour laid over the text at about half opacity while hovered.
// The select loop's click wait acts on a chosen link; pressing it has no look.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/text_box_owner.h"
#include "ui/picture_widget.h"

class LinkWidget : public PictureWidget, public TextLink {
 public:
  static constexpr uint32_t kDefaultFill = 0x0000FF;

  LinkWidget() : PictureWidget(1) { kind = kLink; }

  // The rectangle (x, y, x + w, y + h) and its picture.
  void createAt(int32_t x, int32_t y, int32_t w, int32_t h);
  // Rows 0 to h - 2 in the fill colour, the last row white; alpha 127 above, 255 on the last.
  void buildSurfaces();

  // The text renderer's link: over rect, named after target, attached to group under id. The
  // caller owns it (the page holds it until it ends, even after the group was emptied); the
  // group only lists it.
  static std::unique_ptr<LinkWidget> attachNew(WidgetHost& group, const KTRect& rect, const KTString& target,
                                               int32_t id);

  int32_t press() override;
  int32_t hover() override;
  int32_t unhover() override;
  // The text renderer's TextLink calls.
  void detach() override { PictureWidget::detach(); }
  void show() override { PictureWidget::show(); }
  void hide() override { PictureWidget::hide(); }
  // The fill colour, then the base record.
  void save(KTFile& file) override;
  void load(KTFile& file) override;

  uint32_t fillColour = kDefaultFill;

 private:
  // Alpha of rows 0 to h - 2, then the rectangle is marked dirty without a redraw.
  void setFillAlpha(uint8_t alpha);
};
