// What the engine's run loop asks of the widget group.
#pragma once

#include <cstdint>

class WidgetGroupControl {
 public:
  virtual ~WidgetGroupControl() = default;

  // The widget ids a wheel turn toward and away from the user chooses; 0 acts as a click,
  // -1 none.
  virtual void setWheelTargets(int32_t toward, int32_t away) = 0;
  // Stops the group's time-out countdown.
  virtual void cancelTimer() = 0;
  // Empties the member list; no entry is selected.
  virtual void clearMembers() = 0;
};
