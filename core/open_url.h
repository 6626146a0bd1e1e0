// Opening a web address: the settings dialog's link and the SYSTEM tag ask the game window for
// it, which opens the address with the desktop's opener.
#pragma once

#include "foundation/kt_string.h"

// Opens an http or https address (code page 932) with the desktop's opener, the address its one
// argument; anything else, or an address with characters no address holds, is refused with a
// message box over the game window. Whether the opener was started.
bool openUrl(const KTString& url);
