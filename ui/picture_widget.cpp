/*
 * Ties the sprite to the widget's life: added at attach, removed at detach, and shown or hidden
 * along with the widget's shown flag.
 */
#include "ui/picture_widget.h"

void PictureWidget::attach(WidgetHost* group, int32_t id, bool owned) {
  Widget::attach(group, id, owned);
  sprite_.add(screen(), id, rect_.left, rect_.top);
}

void PictureWidget::detach() {
  hide();
  sprite_.remove();
  hide();
  group_ = nullptr;
}

void PictureWidget::show() {
  shown_ = 1;
  unhover();
  sprite_.show();
}

void PictureWidget::hide() {
  shown_ = 0;
  sprite_.hide();
}
