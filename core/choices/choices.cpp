/*
 * Keeps the option widgets it owns in registration order, each with a finished flag and a
 * text-choice flag. attach shows the ones not yet in a group, remove frees them, and compact
 * closes the gaps left behind. An item counts as attached while its group() is non-null.
 */
#include "core/choices/choices.h"

#include <utility>

void Choices::add(std::unique_ptr<Widget> widget, bool textChoice) {
  items_.push_back({std::move(widget), false, textChoice});
}

void Choices::finishItemAt(size_t i) {
  if (i < items_.size() && items_[i].widget) items_[i].finished = true;
}

void Choices::attach(WidgetHost& host) {
  for (size_t i = 0; i < items_.size(); ++i) {
    Item& item = items_[i];
    // Skipping items that already have a group keeps a second attach from adding an option twice.
    if (!item.widget || item.finished || item.widget->group()) continue;
    item.widget->attach(&host, static_cast<int32_t>(i + 1), false);
    item.widget->show();
  }
}

void Choices::remove(bool onlyFinished, WidgetGroupControl* group) {
  for (Item& item : items_) {
    Widget* w = item.widget.get();
    if (!w) continue;
    const bool attached = w->group() != nullptr;
    // With onlyFinished, an unfinished item not yet attached survives.
    if (onlyFinished && !attached && !item.finished) continue;
    // The group lists the item without owning it: it leaves the list before it goes.
    if (attached && group) group->removeMember(w);
    w->detach();
    w->release();
    item.widget.reset();
  }
  compact();
}

void Choices::compact() {
  std::erase_if(items_, [](const Item& item) { return !item.widget; });
}

bool Choices::isAttachedItem(const Widget* chosen) const {
  for (const Item& item : items_) {
    if (item.widget.get() == chosen && chosen->group()) return true;
  }
  return false;
}

uint32_t Choices::savedChoiceCount() const {
  for (const Item& item : items_) {
    // Two text choices plus an unfinished button give 0; once the button is finished, choiceCount
    // is returned again.
    if (item.widget && !item.finished && !item.textChoice) return 0;
  }
  return choiceCount;
}
