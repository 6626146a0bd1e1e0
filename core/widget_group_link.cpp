#include "core/widget_group_link.h"

#include "ui/choice_widget.h"
#include "ui/image_widget.h"
#include "ui/text_widget.h"

namespace {

// A text item's box.
constexpr int32_t kTextItemWidth = 140;
constexpr int32_t kTextItemHeight = 60;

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
    case Kind::Image: {
      auto w = std::make_unique<ImageWidget>();
      w->create(name.text(), x, y);
      return w;
    }
    case Kind::Text: {
      auto w = std::make_unique<TextWidget>();
      w->create(name, host.game(), x, y, kTextItemWidth, kTextItemHeight);
      return w;
    }
    case Kind::Thumbnail: {
      auto w = std::make_unique<ThumbnailButton>();
      w->create(name.text(), x, y);
      return w;
    }
    case Kind::Still: {
      auto w = std::make_unique<StaticImageWidget>();
      w->create(name.text(), x, y);
      return w;
    }
  }
  return nullptr;
}
