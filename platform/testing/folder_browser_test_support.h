// For responders of the folder browser: its list as the user reads it, and a click or a double
// click on one of its entries by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/shell/folder_browser.h"
#include "platform/window/window_messages.h"

namespace platform::folder_browser_test {

inline std::vector<std::string> listed(DialogDriver& d) {
  std::vector<std::string> out;
  const auto count = sendDlgItemMessage(d.dialog(), kFolderBrowserList, LB_GETCOUNT, 0, 0);
  for (intptr_t i = 0; i < count; ++i) {
    std::string text;
    sendDlgItemMessage(d.dialog(), kFolderBrowserList, LB_GETTEXT, static_cast<uintptr_t>(i), reinterpret_cast<intptr_t>(&text));
    out.push_back(text);
  }
  return out;
}

// Clicks (open: double-clicks) the entry of that name; a test failure when it is not listed.
inline void choose(DialogDriver& d, std::string_view name, bool open = false) {
  const std::vector<std::string> names = listed(d);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    if (open) {
      d.openItem(kFolderBrowserList, static_cast<int32_t>(i));
    } else {
      d.chooseItem(kFolderBrowserList, static_cast<int32_t>(i));
    }
    return;
  }
  ADD_FAILURE() << "the browser lists no " << name;
}

inline std::string place(DialogDriver& d) { return getDlgItemText(d.dialog(), kFolderBrowserPlace, 65535); }
inline std::string status(DialogDriver& d) { return getDlgItemText(d.dialog(), kFolderBrowserStatus, 65535); }
inline bool okEnabled(DialogDriver& d) { return isWindowEnabled(getDlgItem(d.dialog(), IDC_OK)); }

}  // namespace platform::folder_browser_test
