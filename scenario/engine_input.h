// The input mailbox: what the user-interface thread records of the user's input for the engine
// thread, and the events that announce it. Each method writes its fields before it sets the
// event that tells of them, so the engine, woken by the event, reads them complete.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/kt_event.h"

class EngineInput {
 public:
  // A key pressed: its virtual-key code.
  void key(int32_t code);
  // The wheel turned: 0x100 toward the user (a negative delta), 0x200 away.
  void wheel(int32_t delta);
  // The pointer moved to (x, y) in client coordinates.
  void move(int32_t x, int32_t y);
  // A button pressed at (x, y): code 1 the left, 2 the right.
  void press(int32_t code, int32_t x, int32_t y);
  // A click or an advance key: ends the engine's timed waits.
  void click();
  // A key or button released: a menu request without a command is answered with none.
  void release();
  // The popup menu's answer: a command id, -1 none.
  void menuReply(int32_t id);
  // An accelerator command, -1 for one that is disabled.
  void command(int32_t id);
  // The user's input ends skip and fast-forward.
  void cancelSkip();
  void cancelAuto();

  // Client coordinates of the last mouse event.
  std::atomic<int32_t> mouseX{0};
  std::atomic<int32_t> mouseY{0};
  // 0 none or mouse move, 1 left button, 2 right button, 0x100 / 0x200 the wheel toward / away
  // from the user, otherwise the virtual-key code of a pressed key.
  std::atomic<int32_t> inputCode{0};
  std::atomic<int32_t> pendingMenuCommand{-1};
  std::atomic<int32_t> pendingCommand{-1};
  // Skip and fast-forward are on; the next command stops the voice and the effect sounds
  // first; the text advances by itself. The user's input clears them.
  std::atomic<bool> skipping{false};
  std::atomic<bool> stopEffectsAtNextCommand{false};
  std::atomic<int32_t> autoMode{0};

  KTEvent clickEvent;
  KTEvent inputEvent;
  KTEvent menuReplyEvent;
  KTEvent commandEvent;
};
