// The save and load screen: five slot buttons over the 60 user slots with a scroll bar, each
// showing the slot's thumbnail, number, save time, "date" variable and comment, read from the
// slot's files on every refresh.
#pragma once

#include <cstdint>

#include "foundation/kt_font.h"
#include "foundation/kt_string.h"
#include "graphics/dib_surface.h"
#include "platform/gdi/device_context.h"

class Game;

class SaveSlotButton {
 public:
  static constexpr int32_t kWidth = 400;
  static constexpr int32_t kHeight = 66;
  static constexpr int32_t kThumbnailWidth = 80;
  static constexpr int32_t kThumbnailHeight = 60;
  // Longer comments are shown cut to their first 32 bytes and "..."; texts are drawn to 36 bytes.
  static constexpr int32_t kShownBytes = 36;

  SaveSlotButton();
  virtual ~SaveSlotButton();
  SaveSlotButton(const SaveSlotButton&) = delete;
  SaveSlotButton& operator=(const SaveSlotButton&) = delete;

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
};

// The screen's scale: the desktop's logical pixels per inch over 96, across and down.
void computeDpiScale(double& horizontal, double& vertical);

struct SaveLoadDialog {
  // The scroll position is the first visible slot.
  static constexpr int32_t kVisibleSlots = 5;
  static constexpr int32_t kLastFirstSlot = 55;

  // The first slot shown on opening: the newest save into a user's slot, clamped.
  static int32_t firstVisibleSlot(int32_t lastUserSlot);
  // The position after a scroll-bar request (SB_ codes) at position; track is the thumb's.
  static int32_t scrolled(uint32_t request, int32_t position, int32_t track);
  // The position after a wheel turn: one slot whatever its size, down for a negative delta.
  static int32_t wheeled(int32_t delta, int32_t position);

  Game* game = nullptr;
  int32_t mode = 0;  // 0 load, 1 save
  SaveSlotButton buttons[kVisibleSlots];
};
