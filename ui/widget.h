// Widget: the base of the selectable things on the game screen. A widget has a screen
// rectangle for hit-testing, the value the select loop returns when it is chosen, its looks
// for normal, hovered, pressed and disabled, and the names of the system sounds the select
// loop plays on hover and click. It joins a group under an id, which also gives its layer.
#pragma once

#include <cstdint>

#include "foundation/kt_rect.h"
#include "foundation/kt_string.h"

class KTFile;
class MessageWindowOwner;
class ScreenCompositor;
class Widget;

// What a widget needs of the group it joins: the member list and the group's engine.
class WidgetHost {
 public:
  virtual ~WidgetHost() = default;
  // Appends the widget to the members; an owned one is deleted by the group.
  virtual void addMember(Widget* widget, bool owned) = 0;
  // The compositor of the group's engine; null when there is none.
  virtual ScreenCompositor* compositor() = 0;
  // The group's engine; null when there is none.
  virtual MessageWindowOwner* game() = 0;
};

class Widget {
 public:
  static constexpr int16_t kPlain = 0;
  static constexpr int16_t kLink = 1;

  Widget() = default;
  virtual ~Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  virtual void release();
  // 1 when the widget reacted (or has nothing to do), 0 when it refuses.
  virtual int32_t press();
  virtual int32_t hover();
  virtual int32_t unhover();
  virtual void moveBy(int32_t dx, int32_t dy);
  virtual void moveTo(int32_t x, int32_t y);
  // Joins the group under id (value := id).
  virtual void attach(WidgetHost* group, int32_t id, bool owned);
  // Hidden and out of the group.
  virtual void detach();
  virtual void show();
  virtual void hide();
  virtual void enable();
  virtual void disable();
  // The base record: name, kind (16 bits), value, shown, id, rectangle.
  virtual void save(KTFile& file);
  virtual void load(KTFile& file);

  // The sound names, null when empty.
  const char* hoverSound() const { return hoverSoundName.isEmpty() ? nullptr : hoverSoundName.text(); }
  const char* clickSound() const { return clickSoundName.isEmpty() ? nullptr : clickSoundName.text(); }

  WidgetHost* group() const { return group_; }
  int32_t id() const { return id_; }
  bool shown() const { return shown_ != 0; }
  bool enabled() const { return enabled_ != 0; }
  const KTRect& rect() const { return rect_; }

  KTString name;
  int16_t kind = kPlain;
  int32_t value = 0;
  KTString clickSoundName;
  KTString hoverSoundName;

 protected:
  // The group's compositor; null without a group or an engine.
  ScreenCompositor* screen() const;

  WidgetHost* group_ = nullptr;
  int32_t shown_ = 0;
  int32_t enabled_ = 1;
  int32_t id_ = 0;
  KTRect rect_;
};
