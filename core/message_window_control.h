// What the engine asks of a message window: the text renderer's page operations and the
// framed window's show and hide. The message window implements it; the engine holds the main
// window and the skip indicator through it.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"

class MessageWindowControl {
 public:
  virtual ~MessageWindowControl() = default;

  // Records the text in the backlog and renders it; instant draws without pacing or waits.
  virtual void appendText(const KTString& text, bool instant) = 0;
  // Ends the page, after the click wait when wait is set; returns the wait's result.
  virtual int32_t newPage(bool wait, bool instant) = 0;
  // True from the start of a page until anything is written on it.
  virtual bool isPageEmpty() const = 0;
  // Draws the current page again at once; false when the page has no text.
  virtual bool redrawPage() = 0;
  // Nothing when already shown (hidden); withEffect fades.
  virtual void show(bool withEffect) = 0;
  virtual void hide(bool withEffect) = 0;
};
