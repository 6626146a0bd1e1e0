#include "scenario/engine_input.h"

void EngineInput::key(int32_t code) {
  inputCode = code;
  inputEvent.set();
}

void EngineInput::wheel(int32_t delta) {
  inputCode = delta < 0 ? 0x100 : 0x200;
  inputEvent.set();
}

void EngineInput::move(int32_t x, int32_t y) {
  mouseX = x;
  mouseY = y;
  inputEvent.set();
}

void EngineInput::press(int32_t code, int32_t x, int32_t y) {
  inputCode = code;
  mouseX = x;
  mouseY = y;
  inputEvent.set();
}

void EngineInput::click() { clickEvent.set(); }

void EngineInput::release() {
  if (pendingMenuCommand == -1) menuReplyEvent.set();
}

void EngineInput::menuReply(int32_t id) {
  pendingMenuCommand = id;
  menuReplyEvent.set();
}

void EngineInput::command(int32_t id) {
  pendingCommand = id;
  commandEvent.set();
}

void EngineInput::cancelSkip() {
  skipping = false;
  stopEffectsAtNextCommand = false;
}

void EngineInput::cancelAuto() { autoMode = 0; }
