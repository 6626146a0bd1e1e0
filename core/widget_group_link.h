// The engine's hold on the widget group: every WidgetGroupControl call goes to the WidgetGroup,
// which works for the engine's select owner; the choice items are the widget classes of ui/.
#pragma once

#include <memory>

#include "core/widget_group_control.h"
#include "ui/backlog_screen.h"
#include "ui/widget_group.h"

// The choice items as the link makes them for host's engine side (null: none); stand-ins of
// the group make theirs the same way.
std::unique_ptr<Widget> makeChoiceWidget(WidgetHost& host, const ChoiceBoxStyle& style, const KTString& text);
std::unique_ptr<Widget> makeItemWidget(WidgetHost& host, WidgetGroupControl::ItemKind kind, const KTString& name,
                                       int32_t x, int32_t y);

class WidgetGroupLink : public WidgetGroupControl {
 public:
  explicit WidgetGroupLink(WidgetGroup& group) : group_(group) {}

  // The owner the group starts with.
  void setOwner(WidgetGroupOwner* owner) { owner_ = owner; }

  void start() override { group_.start(owner_); }
  void setWheelTargets(int32_t toward, int32_t away) override { group_.setWheelTargets(toward, away); }
  void startTimer(int32_t ms) override { group_.startTimer(ms); }
  void cancelTimer() override { group_.cancelTimer(); }
  void updateHover() override { group_.updateHover(); }
  int32_t select(bool waitVoiceEnd, bool waitSoundEnd) override { return group_.select(waitVoiceEnd, waitSoundEnd); }
  Widget* selected() override { return group_.selected(); }
  WidgetHost* host() override { return &group_; }
  std::unique_ptr<Widget> makeChoice(const ChoiceBoxStyle& style, const KTString& text) override {
    return makeChoiceWidget(group_, style, text);
  }
  std::unique_ptr<Widget> makeItem(ItemKind kind, const KTString& name, int32_t x, int32_t y) override {
    return makeItemWidget(group_, kind, name, x, y);
  }
  bool runBacklog(const BacklogSource& backlog) override {
    if (!owner_) return false;
    BacklogScreen(*owner_, backlog).run();
    return true;
  }
  void clearMembers() override { group_.removeById(-1); }
  void removeMember(Widget* widget) override { group_.removeMember(widget); }
  void removeById(int32_t id) override { group_.removeById(id); }

 private:
  WidgetGroup& group_;
  WidgetGroupOwner* owner_ = nullptr;
};
