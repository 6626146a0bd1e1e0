// A box asked for before any window exists, on the thread that shows the windows: the user sees
// it as a window of its own, as the updater's first boxes are.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dialog/scripted_dialogs.h"
#include "platform/msgbox/message_box.h"
#include "platform/window/sdl/sdl_backend.h"

namespace platform {
namespace {

TEST(MessageBoxOnSdl, ABoxBeforeAnyWindowIsAWindowOfItsOwn) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(installSdlBackend());
  ScriptedDialogs dialogs;
  bool ownRoot = false;
  std::string caption;
  dialogs.onDialog(kMessageBoxTemplate, [&](DialogDriver& d) {
    ownRoot = rootOf(d.dialog()) == d.dialog();
    caption = windowText(d.dialog());
    d.press(IDIGNORE);
  });
  // Standard error would have taken the default button, Abort.
  EXPECT_EQ(messageBox(nullptr, "text", "caption", MB_ABORTRETRYIGNORE), IDIGNORE);
  EXPECT_EQ(dialogs.dialogsShown().size(), 1u);
  EXPECT_TRUE(ownRoot);
  EXPECT_EQ(caption, "caption");
}

}  // namespace
}  // namespace platform
