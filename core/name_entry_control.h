// What the engine asks of the name entry: the modal dialog in which the player types the hero's
// family name and given name. NameEntryLink (core/name_entry_link.h) implements it.
#pragma once

#include "foundation/kt_string.h"

class NameEntryControl {
 public:
  virtual ~NameEntryControl() = default;

  // Runs the dialog over the game window (on that window's thread, while the caller waits),
  // starting from the two names; they receive what it leaves. A dialog that cannot be made
  // leaves them as they were.
  virtual void enterNames(KTString& familyName, KTString& givenName) = 0;
};
