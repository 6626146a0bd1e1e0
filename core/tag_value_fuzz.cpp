// Attribute values of script tags from outside: the expressions of CALC and of the A tag's
// condition, and the SCROLL tag's legs with their point sequences. The input is a header of
// 26 bytes, then one tag a line:
//   byte 0      bit 0 skipping, bit 1 skipping without drawing
//   bytes 1-25  per picture layer 0 to 4: flags (bit 0 has a sprite, bit 1 800 x 600 else
//               100 x 100, bit 2 a colour key, bit 3 the place times 65536), x and y (int16)
// The screen is a stand-in that keeps the sprites' rectangles; its direct redraw moves a test
// clock on past any frame wait, so scrolls run at once, and after kMaxFrames frames it clicks,
// which ends any scroll. A background scroll's hook is then run kMaxFrames times as the
// compositor's timer would.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "core/compositor_control.h"
#include "core/game.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "scenario/tag_table.h"

namespace {

constexpr int kMaxFrames = 300;
constexpr size_t kHeader = 26;

int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

class Screen : public CompositorControl {
 public:
  void pauseTimer() override {}
  void resumeTimer() override {}
  void clearTimerCallbacks() override { hook = nullptr; }
  void setTimerCallback(int32_t slot, void (*callback)(void*), void* argument) override {
    if (slot != Stage::kScrollTimerSlot) return;
    hook = callback;
    hookArgument = argument;
  }
  void setScreenEffect(int32_t, ScreenEffect) override {}
  void clearTimerCallback(int32_t slot) override {
    if (slot == Stage::kScrollTimerSlot) hook = nullptr;
  }
  void addSprite(int32_t, AlphaSurface*, int32_t, int32_t, bool) override {}
  void removeSprite(int32_t z) override {
    if (z == -1) {
      sprites.clear();
    } else {
      sprites.erase(z);
    }
  }
  void moveSpriteTo(int32_t z, int32_t x, int32_t y) override {
    auto it = sprites.find(z);
    if (it == sprites.end()) return;
    KTRect& r = it->second.rect;
    r = KTRect(x, y, static_cast<int32_t>(static_cast<uint32_t>(r.right) - static_cast<uint32_t>(r.left)),
               static_cast<int32_t>(static_cast<uint32_t>(r.bottom) - static_cast<uint32_t>(r.top)));
  }
  void moveSpriteBy(int32_t z, int32_t dx, int32_t dy) override {
    auto it = sprites.find(z);
    if (it != sprites.end()) moveSpriteTo(z, wrapAdd(it->second.rect.left, dx), wrapAdd(it->second.rect.top, dy));
  }
  void setSpriteOpacity(int32_t, int32_t) override {}
  void showSprite(int32_t z, bool) override { setVisible(z, true); }
  void hideSprite(int32_t z, bool) override { setVisible(z, false); }
  bool hasSprite(int32_t z) override { return sprites.count(z) != 0; }
  bool isSpriteVisible(int32_t z) override {
    auto it = sprites.find(z);
    return it != sprites.end() && it->second.visible;
  }
  bool spriteFacts(int32_t z, SpriteFacts& facts) override {
    auto it = sprites.find(z);
    if (it == sprites.end()) return false;
    facts = it->second;
    return true;
  }
  void invalidateSprite(int32_t, bool) override {}
  void invalidate(const KTRect&, bool) override {}
  void redraw() override {}
  void redrawDirect() override {
    // Every frame wait is shorter than this, so it ends at once.
    clock->advance(0x80000000u);
    if (++frames >= kMaxFrames) game->clickEvent.set();
  }
  bool writeThumbnail(int32_t, KTFile&) override { return false; }
  void transition(int32_t, int32_t, const DibImage*) override {}

  void setVisible(int32_t z, bool visible) {
    auto it = sprites.find(z);
    if (it != sprites.end()) it->second.visible = visible;
  }

  std::map<int32_t, SpriteFacts> sprites;
  void (*hook)(void*) = nullptr;
  void* hookArgument = nullptr;
  int frames = 0;
  Game* game = nullptr;
  platform::TestClock* clock = nullptr;
};

// An empty game folder as the current folder, removed at the end: the A tag's jumps find no
// script.
bool enterEmptyFolder() {
  static platform::ScopedTempFolder folder;
  skipFileOpenErrors = 1;
  return true;
}

int16_t int16At(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = enterEmptyFolder();
  (void)ready;
  static platform::TestClock clock;
  static Screen screen;
  static Game game(GameLinks{nullptr, nullptr, nullptr, nullptr, &screen, nullptr});
  static const bool events = (game.createEvents(), game.loadEvent.create(true, false), true);
  (void)events;
  if (size < kHeader) return 0;

  // A fresh game state for every input.
  screen.game = &game;
  screen.clock = &clock;
  screen.frames = 0;
  screen.hook = nullptr;
  screen.sprites.clear();
  game.clickEvent.reset();
  game.variables().localVariables().clear();
  game.variables().globalVariables().clear();
  game.variables().readFlagRegistry().clear();
  game.scriptHolder().script().clear();
  for (ScrollPath& path : game.stage().scrollPaths()) path.reset();
  game.skipping = (data[0] & 1) != 0;
  game.skip().withoutDrawing = (data[0] & 2) != 0;
  constexpr int32_t kKeys[] = {1, 8, 9, 10, 11};
  for (size_t i = 0; i < game.stage().pictureLayers().size(); ++i) {
    const uint8_t* p = data + 1 + i * 5;
    PictureLayer& layer = game.stage().pictureLayers()[i];
    layer.x = layer.y = 0;
    if ((p[0] & 1) == 0) {
      layer.zKey = -1;
      layer.compositor = nullptr;
      continue;
    }
    const int32_t scale = (p[0] & 8) ? 65536 : 1;
    const int32_t x = int16At(p + 1) * scale;
    const int32_t y = int16At(p + 3) * scale;
    const bool full = (p[0] & 2) != 0;
    SpriteFacts sprite;
    sprite.rect = KTRect(x, y, full ? 800 : 100, full ? 600 : 100);
    sprite.visible = true;
    sprite.colourKey = (p[0] & 4) ? -1 : -2;
    layer.zKey = kKeys[i];
    layer.compositor = &screen;
    screen.sprites[kKeys[i]] = sprite;
  }
  SpriteFacts background;
  background.rect = KTRect(0, 0, 800, 600);
  background.visible = true;
  screen.sprites[0] = background;

  const std::string_view text(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    from = end + 1;
    if (line.size() < 2 || line[0] != '<') continue;
    const size_t nameEnd = line.find_first_of(" >", 1);
    int32_t inlineFlag = 0;
    const int32_t code = lookupTag(line.substr(1, nameEnd == std::string_view::npos ? line.npos : nameEnd - 1), inlineFlag);
    const KTString tag(line.data(), static_cast<int32_t>(line.size()));
    try {
      switch (code) {
        case kTagCalc: game.onCalcTag(tag); break;
        case kTagA: game.onATag(tag); break;
        case kTagScroll:
          game.onScrollTag(tag);
          for (int i = 0; i < kMaxFrames && screen.hook; ++i) screen.hook(screen.hookArgument);
          break;
        default: break;
      }
    } catch (const KTErrorException&) {
      // a jump's script refused as too large
    }
  }
  return 0;
}
