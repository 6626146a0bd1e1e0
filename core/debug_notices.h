// The notices the engine sends to the optional outside debugging library. The debug bridge
// implements them; a Game without one behaves as without the library: every notice is skipped.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"

class DebugNotices {
 public:
  virtual ~DebugNotices() = default;

  // The library is in use: with it, the settings dialog shows its debugging switches and the
  // "debugMode" switch changes how A tags and positioned items behave.
  virtual bool loaded() const = 0;

  // Before each command the engine executes: its tag code and raw text; after each load,
  // code 0 and the load notice.
  virtual void setCode(int32_t code, const KTString& text) = 0;
  // A variable was created or changed; scope 0 local, 1 global.
  virtual void setReg(const KTString& name, const KTString& value, int32_t scope) = 0;
  // The script entered by a jump or a slot load.
  virtual void setTitle(const KTString& script) = 0;
  // A slot load, a restart or the script's reset.
  virtual void reset() = 0;
  // The engine's run has ended: the library closes its window.
  virtual void destroyWindow() = 0;
  // After each scene commit: the background's picture name; for each bust-up slot (0 to 4)
  // the names of its shown parts separated by blanks, or null when it is not shown; the
  // picture names of picture layers 0, 1 and 2.
  virtual void setBackground(const KTString& name) = 0;
  virtual void setBustup(int32_t index, const KTString* text) = 0;
  virtual void setGlass(const KTString& first, const KTString& second, const KTString& third) = 0;
};
