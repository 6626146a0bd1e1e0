#include "core/widget_group_link.h"

#include "ui/choice_widget.h"
#include "ui/image_widget.h"
#include "ui/text_widget.h"

namespace {

// A text item's box.
constexpr int32_t kTextItemWidth = 140;
constexpr int32_t kTextItemHeight = 60;

// An item of picture files.
template <typename PictureWidget>
std::unique_ptr<Widget> pictureItem(const KTString& names, int32_t x, int32_t y) {
  auto widget = std::make_unique<PictureWidget>();
  widget->create(names.text(), x, y);
  return widget;
}

}  // namespace

std::unique_ptr<Widget> makeChoiceWidget(WidgetHost& host, const ChoiceBoxStyle& style, const KTString& text) {
  auto widget = std::make_unique<ChoiceWidget>();
  widget->setup(style, text, host.game());
  return widget;
}

std::unique_ptr<Widget> makeItemWidget(WidgetHost& host, WidgetGroupControl::ItemKind kind, const KTString& name,
                                       int32_t x, int32_t y) {
  using Kind = WidgetGroupControl::ItemKind;
  switch (kind) {
    case Kind::Image: return pictureItem<ImageWidget>(name, x, y);
    case Kind::Text: {
      auto widget = std::make_unique<TextWidget>();
      widget->create(name, host.game(), x, y, kTextItemWidth, kTextItemHeight);
      return widget;
    }
    case Kind::Thumbnail: return pictureItem<ThumbnailButton>(name, x, y);
    case Kind::Still: return pictureItem<StaticImageWidget>(name, x, y);
  }
  return nullptr;
}
