// What the engine asks of a message window: the text renderer's page operations and the
// framed window's show and hide. The message window implements it; the engine holds the main
// window and the skip indicator through it.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "scenario/script_holder.h"

class KTFile;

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
  virtual bool isShown() const = 0;

  // The texts recorded so far, oldest first.
  virtual const BacklogSource& backlog() const = 0;
  // After a load the first text handed again is not recorded twice; this records it after all.
  virtual void clearSkipNextBacklogPush() = 0;
  // The window's block of the slot file (the text with its backlog, the frame and the place).
  virtual void saveBlock(KTFile& file, int32_t version) = 0;
  // Rebuilds the window from its block, hidden.
  virtual void loadBlock(KTFile& file, int32_t version) = 0;
  // Reads past the block as loadBlock does, changing nothing; damage raises KTErrorException.
  virtual void checkBlock(KTFile& file, int32_t version) = 0;
  // Sets the window up again as at start-up, hidden, with an empty page and the font face.
  virtual void setUp(const KTString& fontFace) = 0;
};
