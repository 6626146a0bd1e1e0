// The engine's hold on the name entry: the dialog of ui/name_entry.h, owned by the game window.
#pragma once

#include "core/name_entry_control.h"

class NameEntryLink : public NameEntryControl {
 public:
  void enterNames(KTString& familyName, KTString& givenName) override;
};
