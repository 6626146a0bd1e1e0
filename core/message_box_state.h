// What the text flow keeps of the main message box beside its window: the layout the BOX tag
// chose and the blinking of the click wait's mark.
#pragma once

#include <cstdint>

struct MessageBoxState {
  // The box of "TEXTBOX.INI" the BOX tag chose (-1: the box placed under a character); the
  // slot file keeps it.
  int32_t currentBox = 0;
  // The blink hook's count of ticks and the mark's next state; only the hook touches them while
  // it is installed.
  int32_t blinkCounter = 0;
  int32_t blinkState = 0;
};
