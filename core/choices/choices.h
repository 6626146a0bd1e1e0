// The options registered for the next choice or SELECT wait: the widgets, which it owns and
// lists in the widget group once attached, and the records of the text choices a slot keeps.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/choices/choice_item.h"
#include "core/widget_group_control.h"
#include "ui/widget.h"

class Choices {
 public:
  // Registers an option's widget; a framed text choice is one whose record a slot keeps.
  void add(std::unique_ptr<Widget> widget, bool textChoice);
  // Marks the item at position i finished, when there is one: it goes at the next clean-up
  // without being shown.
  void finishItemAt(size_t i);
  // Attaches and shows the items registered since, each with its position + 1 as its id.
  void attach(WidgetHost& host);
  // Frees the items (with onlyFinished the attached and finished ones only), taking them out
  // of group's list first, and closes up the list.
  void remove(bool onlyFinished, WidgetGroupControl* group);
  void compact();
  // Drops the items without detaching them, once the group has let them go.
  void clearItems() { items_.clear(); }
  // chosen is an attached option of this wait (a link of the message window is none).
  bool isAttachedItem(const Widget* chosen) const;
  // The choice records a slot saved now keeps: choiceCount while every registered option is a
  // text choice; 0 while a positioned item is registered, whose load then runs the CHOICE tags
  // again from the message before them and so registers the same options.
  uint32_t savedChoiceCount() const;
  size_t itemCount() const { return items_.size(); }
  Widget* item(size_t i) const { return i < items_.size() ? items_[i].widget.get() : nullptr; }

  // Options registered for the next choice wait.
  uint32_t choiceCount = 0;
  // The records of the registered text choices, by registration index.
  std::array<ChoiceItem, 5> choiceItems;
  // 1 while the choice wait waits for a pick.
  int32_t choicePending = 0;
  // The select loop waits.
  std::atomic<bool> selectLoopActive{false};

 private:
  struct Item {
    std::unique_ptr<Widget> widget;
    bool finished = false;
    bool textChoice = false;
  };
  std::vector<Item> items_;
};
