// What the save and load screen asks of the save data: the window it runs over, the slot it
// opens at, and the writing of the slot the user chose.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "platform/window/window_handle.h"

class SaveScreenOwner {
 public:
  // The window the screen runs over and on whose thread; null: none (the caller's thread).
  virtual platform::WindowHandle screenParent() = 0;
  // The slot of the newest save into a user's slot; -1 none.
  virtual int32_t lastUserSlot() const = 0;
  // The default comment of a save made now.
  virtual void buildSaveComment(KTString& out) = 0;
  // Writes the slot with the comment, then "save.dat"; false when a file was not written.
  virtual bool saveSlot(int32_t slot, const KTString* comment) = 0;

 protected:
  ~SaveScreenOwner() = default;
};
