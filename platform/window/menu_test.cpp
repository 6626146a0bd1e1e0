/*
 * Tests the software layer rasteriser, popup menus and accelerator tables. The menu tests share
 * one harness. A borderless window on the test thread opens the menu from its right-button-down
 * handler, so trackPopupMenu runs nested inside that thread's runModalLoop. An installed responder
 * records the menu's rectangle and sets an event, and a second thread then feeds input. The
 * globals gSeen, gMenu, gChosen and gDone are reset in SetUp, so each test sees only its own
 * messages and result.
 */
#include "platform/window/menu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/window/layer_drawing.h"
#include "platform/window/screen.h"
#include "platform/window/window_backend.h"

namespace platform {
namespace {

// Timeout given to waitForSingleObject when the player thread waits for the menu to appear, so a
// menu that never shows cannot hang the test.
constexpr uint32_t kBounded = 10000;

// The picture stride is 12 bytes, four pixels of three bytes with no padding. The quad's edges lie
// on integer coordinates, so only pixel centres 1.5 and 2.5 fall inside. With alpha 128, a =
// 128/255 ≈ 0.502, so red = round(255·0.502 + 100·0.498) = round(177.8) = 178. Each other channel
// is round(100·0.498) = 50.
TEST(LayerRasterTest, FillsPixelCentresByTheTopLeftRuleAndBlendsByAlpha) {
  // A 4 x 4 grey picture and a quad from (1, 1) to (3, 3): pixels 1 and 2 of rows 1 and 2.
  std::vector<uint8_t> picture(4 * 12, 100);
  LayerDrawing drawing;
  LayerList list;
  const uint32_t halfRed = 0x800000FF;  // red, alpha 128
  list.vertices = {{1, 1, 0, 0, halfRed}, {3, 1, 0, 0, halfRed}, {3, 3, 0, 0, halfRed}, {1, 3, 0, 0, halfRed}};
  list.indices = {0, 1, 2, 0, 2, 3};
  list.commands = {{0, 0, 4, 4, kNoTexture, 0, 6, 0}};
  drawing.lists.push_back(list);
  rasterizeLayers(drawing, picture.data(), 4, 4, 12, nullptr);
  const double a = 128 / 255.0;
  const uint8_t red = static_cast<uint8_t>(std::lround(255 * a + 100 * (1 - a)));
  const uint8_t rest = static_cast<uint8_t>(std::lround(100 * (1 - a)));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = &picture[y * 12 + x * 3];
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      EXPECT_EQ(p[2], inside ? red : 100) << x << "," << y;  // blue, green, red
      EXPECT_EQ(p[0], inside ? rest : 100) << x << "," << y;
    }
  }
  // The clip rectangle cuts the quad to its first column.
  std::vector<uint8_t> clipped(4 * 12, 0);
  // Only the command's rectangle and the vertex colours change; vertices, indices and the draw
  // range stay as above.
  drawing.lists[0].commands[0] = {0, 0, 2, 4, kNoTexture, 0, 6, 0};
  drawing.lists[0].vertices[0].colour = drawing.lists[0].vertices[1].colour = drawing.lists[0].vertices[2].colour =
      drawing.lists[0].vertices[3].colour = 0xFF00FF00;
  rasterizeLayers(drawing, clipped.data(), 4, 4, 12, nullptr);
  // Byte 1 of pixel (1, 1) lies inside the clip and gets the colour; the same byte of pixel (2, 1)
  // lies outside and keeps its zero.
  EXPECT_EQ(clipped[1 * 12 + 1 * 3 + 1], 255);
  EXPECT_EQ(clipped[1 * 12 + 2 * 3 + 1], 0);
}

// Texture coordinates run from 0 to 1 across 8 pixels, so each texel covers a 4 × 4 block. The
// opaque texels replace every starting byte of 7, and multiplying by the vertex colour leaves only
// byte 0 non-zero for white texels.
TEST(LayerRasterTest, TexelsAreTakenNearestAndTimesTheVertexColour) {
  // A 2 x 2 texture (white, black / black, white, all opaque) over an 8 x 8 quad.
  const uint8_t texture[] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
  std::vector<uint8_t> picture(8 * 24, 7);
  LayerDrawing drawing;
  LayerList list;
  const uint32_t blue = 0xFFFF0000;
  list.vertices = {{0, 0, 0, 0, blue}, {8, 0, 1, 0, blue}, {8, 8, 1, 1, blue}, {0, 8, 0, 1, blue}};
  list.indices = {0, 1, 2, 0, 2, 3};
  list.commands = {{0, 0, 8, 8, 77, 0, 6, 0}};
  drawing.lists.push_back(list);
  // The texture callback answers only id 77, the id used in the draw command, and gives an empty
  // TexturePixels for any other.
  rasterizeLayers(drawing, picture.data(), 8, 8, 24, [&](uint64_t id) -> TexturePixels {
    return id == 77 ? TexturePixels{2, 2, 8, false, texture} : TexturePixels{};
  });
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool white = (x < 4) == (y < 4);
      const uint8_t* p = &picture[y * 24 + x * 3];
      EXPECT_EQ(p[0], white ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 0);
    }
  }
}

// The menu's tests run a game-like window on this thread whose right click opens the menu, while
// a second thread plays the user.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(s));
  }
  // Hands back what was recorded and leaves the list empty, so SetUp can clear it and each check
  // sees only the lines since the last take.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
};
Seen gSeen;
Menu gMenu;
// -2 marks "trackPopupMenu has not returned yet"; it returns a command id or -1.
std::atomic<int32_t> gChosen{-2};
std::atomic<bool> gDone{false};

intptr_t gameProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_RBUTTONDOWN: {
      const PixelPoint at = clientToScreen(window, {xOfLParam(lParam), yOfLParam(lParam)});
      // Blocks here until the menu ends. The menu's own input is consumed inside this call, so
      // gameProc records only what reaches the window afterwards.
      gChosen = trackPopupMenu(gMenu, TPM_RIGHTBUTTON, at.x, at.y, window);
      gDone = true;
      return 0;
    }
    case WM_COMMAND:
      gSeen.add("command " + std::to_string(loWord(wParam)) + " " + std::to_string(hiWord(wParam)));
      return 0;
    case WM_RBUTTONUP:
    case WM_LBUTTONUP:
    case WM_LBUTTONDOWN:
      gSeen.add("mouse " + std::to_string(message));
      return 0;
    case WM_KEYUP:
    case WM_KEYDOWN:
      gSeen.add("key " + std::to_string(message) + " " + std::to_string(wParam));
      return 0;
    default:
      return defWindowProc(window, message, wParam, lParam);
  }
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered again for every test, together with the creation of a fresh window.
    registerClass({"GameLike", 0, gameProc, std::nullopt});
    CreateWindowParams p;
    p.className = "GameLike";
    p.style = WS_POPUP | WS_VISIBLE;
    p.x = 50;
    p.y = 40;
    p.width = 400;
    p.height = 300;
    game = createWindow(p);
    gMenu.items = {{40019, "Cancel(&C)", 0}, {0, "", MF_SEPARATOR}, {40015, "Skip\tCtrl+N", 0},
                   {40016, "Log\tCtrl+M", MF_GRAYED}, {40018, "End(&E)", 0}};
    gChosen = -2;
    gDone = false;
    gSeen.take();
    // The lambda answers nothing, so the menu keeps waiting for real input from the player thread.
    // It only records the rectangle for item() and signals that the menu is up.
    previous = installMenuResponder([this](MenuDriver& d) {
      menuRect = d.rect();
      shown.set();
    });
  }
  void TearDown() override {
    installMenuResponder(previous);
    destroyWindow(game);
  }
  // Runs this thread's loop until the menu has ended while user() plays on another thread.
  void run(const std::function<void()>& user) {
    // The press is queued before the player starts. runModalLoop dispatches it, and the menu opens
    // inside that dispatch.
    input::mouseButton(game, input::Button::kRight, true, {20, 30});
    std::thread player([&] {
      if (waitForSingleObject(shown, kBounded) == kWaitObject0) user();
    });
    // Returns once gameProc has stored the menu's result and set gDone.
    const bool ended = runModalLoop([] { return gDone.load(); });
    player.join();
    ASSERT_TRUE(ended);
    Message m;
    while (peekMessage(m, nullptr, 0, 0, PM_REMOVE)) dispatchMessage(m);
  }
  // An item's centre in the game's client coordinates.
  PixelPoint item(int index) {
    const PixelPoint origin = screenToClient(game, {menuRect.left, menuRect.top});
    // Traces from the menu's top-left corner: index 0 gives y + 13, index 2 gives y + 3 + 20 + 8 +
    // 0 + 10 = y + 41, and index 3 gives y + 61. Every x is left + 30.
    return {origin.x + 30, origin.y + 3 + (index == 0 ? 10 : 20 + 8 + (index - 2) * 20 + 10)};
  }

  WindowHandle game;
  // Set by the responder; the second run in the keys test resets it because it stays set after the
  // first menu.
  Event shown{true, false};
  PixelRect menuRect;
  MenuResponder previous;
};

TEST_F(MenuTest, TheReleaseOfTheOpeningClickLeavesTheMenuOpenAndAClickOnAnItemChoosesIt) {
  run([&] {
    input::mouseButton(game, input::Button::kRight, false, {20, 30});  // the opening click's release
    input::mouseMove(game, item(2));
    input::mouseButton(game, input::Button::kLeft, true, item(2));
    input::mouseButton(game, input::Button::kLeft, false, item(2));
  });
  EXPECT_EQ(gChosen.load(), 40015);
  // The menu opens at the click, and every message of the menu's input was its own.
  EXPECT_EQ(screenToClient(game, {menuRect.left, menuRect.top}), (PixelPoint{20, 30}));
  EXPECT_EQ(gSeen.take(), (std::vector<std::string>{"command 40015 0"}));
}

TEST_F(MenuTest, GreyedItemsAreNotChosenAndAClickOutsideDismissesWithItsReleaseGoingBelow) {
  run([&] {
    input::mouseButton(game, input::Button::kRight, false, {20, 30});
    input::mouseButton(game, input::Button::kLeft, true, item(3));  // greyed
    input::mouseButton(game, input::Button::kLeft, false, item(3));
    input::mouseButton(game, input::Button::kLeft, true, {390, 290});  // outside the menu
    input::mouseButton(game, input::Button::kLeft, false, {390, 290});
  });
  EXPECT_EQ(gChosen.load(), -1);
  // The press outside is taken by the menu as the dismissal, while its release arrives after the
  // menu has ended.
  EXPECT_EQ(gSeen.take(), (std::vector<std::string>{"mouse 514"}));  // only the release comes through
}

TEST_F(MenuTest, KeysMoveAndChooseAndEscapeDismissesWithItsKeyUpGoingBelow) {
  setFocus(game);
  run([&] {
    input::key(game, VK_DOWN, true, false);
    input::key(game, VK_DOWN, false, false);
    input::key(game, VK_ESCAPE, true, false);
    input::key(game, VK_ESCAPE, false, false);
  });
  EXPECT_EQ(gChosen.load(), -1);
  // The opening button's release came after the menu and reaches the window too.
  EXPECT_EQ(gSeen.take(), (std::vector<std::string>{"key 257 27"}));

  gChosen = -2;
  gDone = false;
  // Otherwise the player would find the event still set from the first menu and type before the
  // new one is shown.
  shown.reset();
  run([&] {
    input::key(game, 'E', true, false);  // the mnemonic of "End(&E)"
  });
  EXPECT_EQ(gChosen.load(), 40018);
}

TEST_F(MenuTest, TheMenuStaysInsideItsRootAndIsDrawnOverIt) {
  // Replaces SetUp's responder for this test, and TearDown still restores the one in place before
  // SetUp. There is no player thread: the responder checks the picture and picks the item itself.
  installMenuResponder([&](MenuDriver& d) {
    menuRect = d.rect();
    const FrameSnapshot shot = d.screenshot();
    // The menu's face is light grey where the window was black.
    const PixelPoint inside = screenToClient(game, {menuRect.left + 5, menuRect.top + 2});
    const uint8_t* p = shot.row(inside.y) + inside.x * 3;
    EXPECT_EQ(p[0], 0xF0);
    d.hover(40015);
    d.pick(40015);
  });
  // Opened near the bottom-right corner, it turns back to stay inside.
  input::mouseButton(game, input::Button::kRight, true, {395, 295});
  ASSERT_TRUE(runModalLoop([] { return gDone.load(); }));
  EXPECT_EQ(gChosen.load(), 40015);
  const PixelRect root = screenRect(game);
  EXPECT_LE(menuRect.right, root.right);
  EXPECT_LE(menuRect.bottom, root.bottom);
  EXPECT_GE(menuRect.left, root.left);
  // With the menu gone the screen is the window's own picture again.
  const FrameSnapshot after = composeScreen(game);
  // Byte 0 of pixel (390, 290) in the composed screen.
  EXPECT_EQ(after.row(290)[390 * 3], 0);
}

TEST(AcceleratorTest, AKeyDownWithItsModifiersBecomesACommand) {
  // Static because a static member function of a local class cannot capture locals.
  static std::vector<uint32_t> commands;
  struct W {
    static intptr_t proc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
      if (m == WM_COMMAND) commands.push_back(static_cast<uint32_t>(wp));
      return defWindowProc(w, m, wp, lp);
    }
  };
  commands.clear();
  registerClass({"AccelWindow", 0, W::proc, std::nullopt});
  CreateWindowParams p;
  p.className = "AccelWindow";
  p.style = WS_POPUP | WS_VISIBLE;
  const WindowHandle w = createWindow(p);
  setFocus(w);
  const AcceleratorTable table{{'S', true, false, false, 40001}, {'F', true, false, false, 40004}};
  // Each key goes through the queue and translateAccelerator. Only messages that it does not turn
  // into a command are dispatched, as in an application's loop.
  auto feed = [&](uint32_t vk, bool down) {
    input::key(w, vk, down, false);
    Message m;
    while (peekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
      if (!translateAccelerator(w, table, m)) dispatchMessage(m);
    }
  };
  // Without Ctrl the S press matches no entry. With Ctrl held, S and F each give a command; after
  // Ctrl's release, F is plain again. This gives two commands, each with notification 1 in the
  // high word.
  feed('S', true);  // no Ctrl: a plain key
  feed('S', false);
  feed(VK_CONTROL, true);
  feed('S', true);
  feed('S', false);
  feed('F', true);
  feed(VK_CONTROL, false);
  feed('F', true);
  EXPECT_EQ(commands, (std::vector<uint32_t>{makeWParam(40001, 1), makeWParam(40004, 1)}));
  destroyWindow(w);
}

}  // namespace
}  // namespace platform
