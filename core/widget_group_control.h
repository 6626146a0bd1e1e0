// What the engine asks of the widget group: the select loop and its countdown, the choice items
// and the members the engine's items and links join, the backlog screen, and the run loop's
// resets. The widget group implements it (core/widget_group_link.h).
#pragma once

#include <cstdint>
#include <memory>

class BacklogSource;
class KTString;
class Widget;
class WidgetHost;
struct ChoiceBoxStyle;

class WidgetGroupControl {
 public:
  virtual ~WidgetGroupControl() = default;

  // Takes the engine as owner (its exit event ends countdowns), arms no countdown and starts
  // the timer thread when it does not run.
  virtual void start() = 0;
  // The widget ids a wheel turn toward and away from the user chooses; 0 acts as a click,
  // -1 navigates.
  virtual void setWheelTargets(int32_t toward, int32_t away) = 0;
  // Starts the group's countdown (-1: none) / forgets it.
  virtual void startTimer(int32_t ms) = 0;
  virtual void cancelTimer() = 0;
  // Hovers the member under the mouse point.
  virtual void updateHover() = 0;
  // The select loop: the chosen widget's value, 0, -1 (Esc), -2 (time-out), -3 (sound end).
  virtual int32_t select(bool waitVoiceEnd, bool waitSoundEnd) = 0;
  // The widget the last select chose; null for none.
  virtual Widget* selected() = 0;
  // What widgets attach to.
  virtual WidgetHost* host() = 0;
  // The kinds of positioned item, by the number the tags give them.
  enum class ItemKind : int32_t { Image = 0, Text = 1, Thumbnail = 2, Still = 3 };
  // The choice items, made for the group's engine side (whose text options they draw with) and
  // owned by the caller, who attaches them to host(): a framed text choice on a choice layout,
  // and a positioned item at (x, y) from the picture files or the text of name.
  virtual std::unique_ptr<Widget> makeChoice(const ChoiceBoxStyle& style, const KTString& text) = 0;
  virtual std::unique_ptr<Widget> makeItem(ItemKind kind, const KTString& name, int32_t x, int32_t y) = 0;
  // Runs the backlog screen over the backlog in a select loop of its own that works for the
  // group's engine side, until it is closed; false, with nothing shown, before the group has an
  // engine side.
  virtual bool runBacklog(const BacklogSource& backlog) = 0;
  // Empties the member list; no entry is selected.
  virtual void clearMembers() = 0;
  // Takes one member out of the list (it is not deleted).
  virtual void removeMember(Widget* widget) = 0;
  // Takes every member of that id out of the list, deleting those the group owns.
  virtual void removeById(int32_t id) = 0;
};
