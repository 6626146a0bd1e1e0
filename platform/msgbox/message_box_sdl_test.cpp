// Message boxes on the SDL backend (the dummy driver): what the user sees of a box, and that the
// user can answer it there.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/msgbox/message_box.h"
#include "platform/sync/event.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/window/message_loop.h"
#include "platform/window/sdl/sdl_backend.h"

namespace platform {
namespace {

class MessageBoxOnSdl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(installSdlBackend());
  }
};

// A box asked for before any window exists, on the thread that shows the windows: the user sees
// it as a window of its own, as the updater's first boxes are.
TEST_F(MessageBoxOnSdl, ABoxBeforeAnyWindowIsAWindowOfItsOwn) {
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

enum class OwnerState { kNeverShown, kHidden, kBeingDestroyed, kShown };

struct BoxSeen {
  bool ownWindow = false;
  bool shown = false;
  int answer = 0;
};

BoxSeen gSeen;
bool gBoxWhenDestroyed = false;

intptr_t ownerProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // As the player's window does at its end: the box comes while the window is being destroyed.
  if (m == WM_DESTROY && gBoxWhenDestroyed) {
    gSeen.answer = messageBox(w, "over a window being destroyed", "caption", MB_OKCANCEL);
  }
  return defWindowProc(w, m, wp, lp);
}

// A box over an owner the screen does not show (hidden, never shown yet, being destroyed) is a
// window of its own, shown, and Enter pressed in it answers it; over a shown owner it is drawn in
// the owner's window, where the same key answers it.
TEST_F(MessageBoxOnSdl, TheUserSeesAndAnswersABoxWhateverItsOwnerShows) {
  registerClass({"BoxOwner", 0, ownerProc, std::nullopt});
  struct Case {
    const char* name;
    OwnerState state;
    bool ownWindow;
  };
  const Case cases[] = {
      {"never shown", OwnerState::kNeverShown, true},
      {"hidden", OwnerState::kHidden, true},
      {"being destroyed", OwnerState::kBeingDestroyed, true},
      {"shown", OwnerState::kShown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gSeen = {};
    gBoxWhenDestroyed = c.state == OwnerState::kBeingDestroyed;
    CreateWindowParams p;
    p.className = "BoxOwner";
    p.title = "owner";
    p.style = WS_POPUP | WS_CAPTION | (c.state == OwnerState::kNeverShown ? 0 : WS_VISIBLE);
    p.x = 40;
    p.y = 30;
    p.width = 320;
    p.height = 240;
    const WindowHandle owner = createWindow(p);
    ASSERT_TRUE(owner);
    if (c.state == OwnerState::kHidden) {
      sdlPresentChanges();  // the owner was on the screen before it went
      showWindow(owner, SW_HIDE);
    }

    ScriptedDialogs dialogs;
    Event answered(true, false);
    std::thread watchdog;
    dialogs.onDialog(kMessageBoxTemplate, [&](DialogDriver& d) {
      const WindowHandle box = d.dialog();
      const WindowHandle root = rootOf(box);
      gSeen.ownWindow = root == box;
      SDL_Window* window = sdlWindowOf(root);
      gSeen.shown = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
      if (!gSeen.shown) {
        endDialog(box, IDABORT);  // no one could have answered it
        return;
      }
      // The user presses Enter in the window that shows the box; a box that does not hear it is
      // cancelled after a while, which fails the case.
      for (const uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&e);
      }
      watchdog = std::thread([&answered, box] {
        if (waitForSingleObject(answered, 10000) != kWaitObject0) {
          postMessage(box, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        }
      });
    });
    if (c.state == OwnerState::kBeingDestroyed) {
      destroyWindow(owner);
    } else {
      gSeen.answer = messageBox(owner, "over the owner", "caption", MB_OKCANCEL);
      destroyWindow(owner);
    }
    answered.set();
    if (watchdog.joinable()) watchdog.join();
    EXPECT_EQ(dialogs.dialogsShown().size(), 1u);
    EXPECT_TRUE(gSeen.shown);
    EXPECT_EQ(gSeen.ownWindow, c.ownWindow);
    EXPECT_EQ(gSeen.answer, IDOK);
  }
}

}  // namespace
}  // namespace platform
