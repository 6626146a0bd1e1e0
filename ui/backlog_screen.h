// The backlog screen: a half-transparent layer and a message window of its own over the stage,
// a side panel of five picture buttons that slides in from the right, and the pages of the main
// message window's backlog, paged older and newer by the buttons and the wheel until the close
// button or Esc ends it. It runs on the engine thread inside the select loop's command.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/kt_string.h"
#include "scenario/script_holder.h"

class WidgetGroupOwner;

// The pages of a backlog as the screen lists them, oldest first. A page is a run of whole
// entries from one that holds "\r\r" (or from entry 0) up to the entry before the next such
// entry (or the newest). The list always ends with the newest page while it is not empty, and
// paging newer is the exact inverse of paging older.
class BacklogPages {
 public:
  explicit BacklogPages(const BacklogSource& source) : source_(source) {}

  // The list becomes the newest page alone.
  void showNewest();
  // Puts up to n older pages in front of the list; the number put there.
  int32_t older(int32_t n);
  // Takes up to n pages off the front of the list; the number taken.
  int32_t newer(int32_t n);

  const std::deque<KTString>& pages() const { return pages_; }
  // The first entry of the oldest page listed (the entry count when the list is empty).
  int32_t firstEntry() const { return first_; }

 private:
  bool startsPage(int32_t entry) const;

  const BacklogSource& source_;
  std::deque<KTString> pages_;
  int32_t first_ = 0;
};

class BacklogScreen {
 public:
  // The buttons' ids and the values the select loop returns for them.
  static constexpr int32_t kSixOlder = 83;
  static constexpr int32_t kOneOlder = 84;
  static constexpr int32_t kOneNewer = 85;
  static constexpr int32_t kSixNewer = 86;
  static constexpr int32_t kClose = 87;
  // Layers of the screen's window frame and text, and of the side panel.
  static constexpr int32_t kFrameLayer = 80;
  static constexpr int32_t kTextLayer = 81;
  static constexpr int32_t kPanelLayer = 82;
  // Popup-menu items greyed while the screen is open: save, skip and log.
  static constexpr uint32_t kMenuMask = 0xA2;

  BacklogScreen(WidgetGroupOwner& owner, const BacklogSource& backlog) : owner_(owner), pages_(backlog) {}

  // Runs the screen over the owner's stage; returns when it is closed. An exit or a load
  // requested meanwhile leaves by exitException or loadException with the screen's sprites
  // gone; the load that follows restores the rest.
  void run();

  // What the window lists, for tests (read while the screen waits).
  const BacklogPages& pages() const { return pages_; }

 private:
  WidgetGroupOwner& owner_;
  BacklogPages pages_;
};
