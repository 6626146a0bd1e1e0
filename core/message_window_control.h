// What the engine asks of a message window: the text renderer's page operations, the framed
// window's set-up, show and hide, its block of the slot file, and the wait mark and links of
// the click wait. The message window implements it (core/message_window_link.h); the engine
// holds the main window and the skip indicator through it.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "scenario/script_holder.h"
#include "ui/message_window.h"
#include "ui/text_box_style.h"

class KTFile;

class MessageWindowControl {
 public:
  // The steps of the screen's fade between the window's pages.
  static constexpr int32_t kFadeSteps = MessageWindow::kFadeSteps;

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
  virtual bool isShown() const = 0;

  // The texts recorded so far, oldest first.
  virtual const BacklogSource& backlog() const = 0;
  // After a load the first text handed again is not recorded twice; this records it after all.
  virtual void clearSkipNextBacklogPush() = 0;
  // The window's block of the slot file (the text with its backlog, the frame and the place).
  virtual void saveBlock(KTFile& file, int32_t version) = 0;
  // Rebuilds the window, hidden, from its block as MessageWindow::readBlock read it.
  virtual void applyBlock(MessageWindow::SavedWindow&& block) = 0;
  // Sets the window up again as at start-up, hidden, with an empty page and the font face.
  virtual void setUp(const KTString& fontFace) = 0;
  // Builds the window anew with a box layout placed at x (the BOX tag), hidden; its page text
  // and backlog stay.
  virtual void setUpBox(const TextBoxStyle& style, int32_t x) = 0;
  virtual void clearBacklog() = 0;
  // Weight 700 or 400, italic on or off, of the main font.
  virtual void setBold(bool on) = 0;
  virtual void setItalic(bool on) = 0;
  // The click wait's mark after the last character, drawn or erased; the page's links shown or
  // hidden.
  virtual void drawWaitIcon(bool show) = 0;
  // The opacity of the frame's sprite in percent, when the window is on a compositor.
  virtual void setFrameOpacity(int32_t percent) = 0;
  virtual void showLinks() = 0;
  virtual void hideLinks() = 0;
};
