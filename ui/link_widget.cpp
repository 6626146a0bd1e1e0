#include "ui/link_widget.h"

#include <memory>

#include "foundation/kt_file.h"
#include "graphics/screen_compositor.h"
#include "ui/slot_block.h"

namespace {

constexpr uint8_t kHoverAlpha = 127;

}  // namespace

void LinkWidget::createAt(int32_t x, int32_t y, int32_t w, int32_t h) {
  rect_ = KTRect(x, y, w, h);
  buildSurfaces();
}

void LinkWidget::buildSurfaces() {
  const int32_t w = rect_.right - rect_.left;
  const int32_t h = rect_.bottom - rect_.top;
  AlphaSurface& picture = sprite_.picture;
  if (!picture.create(w, h, 24) || !picture.alphaPlane().create(w, h, 8) || h <= 0) return;
  const KTRect fill(0, 0, w, h - 1);
  const KTRect underline(0, h - 1, w, 1);
  picture.fill(&fill, fillColour);
  picture.fill(&underline, 0xFFFFFF);
  picture.alphaPlane().fill(&fill, kHoverAlpha);
  picture.alphaPlane().fill(&underline, 255);
}

std::unique_ptr<LinkWidget> LinkWidget::attachNew(WidgetHost& group, const KTRect& rect, const KTString& target,
                                                   int32_t id) {
  auto link = std::make_unique<LinkWidget>();
  link->name.assign(target);
  link->createAt(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  link->attach(&group, id, false);
  return link;
}

int32_t LinkWidget::press() { return 0; }

void LinkWidget::setFillAlpha(uint8_t alpha) {
  DibImage& plane = sprite_.picture.alphaPlane();
  if (plane.bits() && plane.height() > 1) {
    const KTRect fill(0, 0, plane.width(), plane.height() - 1);
    plane.fill(&fill, alpha);
  }
  if (ScreenCompositor* s = screen()) s->invalidate(rect_, false);
}

int32_t LinkWidget::hover() {
  setFillAlpha(kHoverAlpha);
  return 1;
}

int32_t LinkWidget::unhover() {
  setFillAlpha(0);
  return 1;
}

void LinkWidget::save(KTFile& file) {
  slot_block::writeInt32(file, static_cast<int32_t>(fillColour));
  Widget::save(file);
}

void LinkWidget::load(KTFile& file) {
  fillColour = static_cast<uint32_t>(slot_block::readInt32(file));
  Widget::load(file);
}
