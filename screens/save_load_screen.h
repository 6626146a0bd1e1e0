// The save and load screen: a modal dialog with five slot buttons over the 60 user slots and a
// scroll bar, each button showing the slot's thumbnail, number, save time, "date" variable and
// comment, read from the slot's files on every refresh. In save mode a chosen slot is written at
// once (after the overwrite question and the comment dialog); in load mode the chosen slot is
// the dialog's result.
#pragma once

#include <cstdint>

#include "foundation/kt_font.h"
#include "foundation/kt_string.h"
#include "graphics/dib_surface.h"
#include "graphics/kt_window.h"
#include "platform/gdi/device_context.h"

class SaveScreenOwner;

// One of the screen's five slot buttons: a standard owner-drawn button of the screen that it
// creates itself (it uses no window class of its own), drawn from what it last read.
class SaveSlotButton : public KTWindow {
 public:
  static constexpr int32_t kWidth = 400;
  static constexpr int32_t kHeight = 66;
  static constexpr int32_t kThumbnailWidth = 80;
  static constexpr int32_t kThumbnailHeight = 60;
  // Longer comments are shown cut to their first 32 bytes and "..."; texts are drawn to 36 bytes.
  static constexpr int32_t kShownBytes = 36;

  SaveSlotButton();
  ~SaveSlotButton() override;

  // Makes the button (destroying what it had): a hidden child "BUTTON" of parent with the
  // control id, kWidth x kHeight at (x, y), owner-drawn and a tab stop; then its thumbnail
  // picture, fills it for the slot (refresh) and shows it. False when no window was made.
  bool create(int32_t slot, int32_t controlId, platform::WindowHandle parent, int32_t x, int32_t y, int32_t mode);
  // Reads the slot again (readSlot), enables or disables the button by what it found and
  // repaints it at once.
  void refresh(int32_t slot, int32_t mode);
  // Forgets the window (the screen destroys its controls itself) and releases the thumbnail.
  void destroy() override;

  // Reads what the button shows for the slot from its files in the save folder; true when the
  // button is to be enabled (the slot holds data, or the screen saves: mode 1).
  bool readSlot(int32_t slot, int32_t mode);
  // Draws the button into dc (kWidth x kHeight) for a draw-item action and state.
  void paint(platform::DeviceContext& dc, uint32_t itemAction, uint32_t itemState);

  int32_t slot = 0;
  int32_t controlId = 0;
  KTFont font;
  KTString timeText;
  KTString comment;
  KTString dateText;
  KTString thumbnailPath;
  DibSurface thumbnail;  // kThumbnailWidth x kThumbnailHeight, 24 bits
  int32_t hasData = 0;

 private:
  // The window base's own forms do not apply to a button.
  using KTWindow::create;
  using KTWindow::paint;
};

// The screen's scale: the desktop's logical pixels per inch over 96, across and down.
void computeDpiScale(double& horizontal, double& vertical);

// The record the screen runs with; one screen at a time.
struct SaveLoadDialog {
  static constexpr int32_t kTemplate = 112;
  static constexpr int32_t kScrollBarId = 299;
  static constexpr int32_t kFirstButtonId = 300;
  static constexpr int32_t kCloseButtonId = 1;
  // The scroll position is the first visible slot.
  static constexpr int32_t kVisibleSlots = 5;
  static constexpr int32_t kLastFirstSlot = 55;

  // The first slot shown on opening: the newest save into a user's slot, clamped.
  static int32_t firstVisibleSlot(int32_t lastUserSlot);
  // The position after a scroll-bar request (SB_ codes) at position; track is the thumb's.
  static int32_t scrolled(uint32_t request, int32_t position, int32_t track);
  // The position after a wheel turn: one slot whatever its size, down for a negative delta.
  static int32_t wheeled(int32_t delta, int32_t position);

  // The screen's procedure: it builds the screen on WM_INITDIALOG and handles its painting,
  // the slot buttons, the scroll bar and the wheel.
  static intptr_t dialogProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

  SaveScreenOwner* owner = nullptr;
  int32_t mode = 0;  // 0 load, 1 save
  SaveSlotButton buttons[kVisibleSlots];
  platform::WindowHandle scrollBar;
  platform::WindowHandle closeButton;
};

// Runs the screen modally over parent with the record in mode (0 load, 1 save) from the
// template; the slot chosen in load mode, else -1 (cancel, close, every save, and a screen
// that could not be made).
intptr_t runSaveLoadDialog(platform::WindowHandle parent, SaveLoadDialog& screen, int32_t mode, int32_t templateId);

// The screen over the owner's window, run on that window's thread (a request from the engine
// thread waits there, and is released with -1 by its exit event); the slot chosen, or -1. The
// buttons are released before it returns.
int32_t runSaveLoadScreen(SaveScreenOwner& owner, int32_t mode);

// The comment editor over the screen (template 107): the edit starts with the text, all of it
// selected; OK copies the edit back into text and gives 0, Cancel and the close box -1.
struct CommentDialog {
  static constexpr int32_t kTemplate = 107;
  static constexpr int32_t kEditId = 1002;

  static intptr_t run(platform::WindowHandle parent, KTString& text);
  static intptr_t dialogProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
};
