// The stage-effect tags: SCROLL slides picture layers along paths of points (waited for, or in
// the background on the compositor's timer), QUAKE shakes every stage layer, ASYNCHRONOUS
// switches the continuous wave or shake of the whole screen.
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/game.h"
#include "foundation/game_settings.h"
#include "foundation/kt_timer.h"
#include "foundation/on_exit.h"
#include "scenario/paced_wait.h"
#include "scenario/tag_table.h"

namespace {

// All configured paths together, one step every 100 ms, until all are done or a click.
void runScrollLegs(Game& game, CompositorControl& screen, bool coversScreen);
// Path 0 point by point, each segment in its own time, until its end or a click.
void runWaitedScroll(Game& game, CompositorControl& screen, bool timeGiven);

// Absent and empty alike give an empty text.
KTString attribute(const KTString& tagText, const char* name) {
  KTString out;
  getTagAttribute(tagText, name, out, nullptr);
  return out;
}

// The attribute names of the three legs: "num", "num2", "num3" and so on.
struct LegAttributes {
  const char* num;
  const char* time;
  const char* x;
  const char* y;
  const char* count;
  const char* seq;
};
constexpr LegAttributes kLegs[] = {
    {"num", "time", "x", "y", "count", "seq"},
    {"num2", "time2", "x2", "y2", "count2", "seq2"},
    {"num3", "time3", "x3", "y3", "count3", "seq3"},
};

// The points of seq: numbers between runs of "(", ")" and ",", three to a point; one or two
// numbers left at the end are dropped.
std::vector<ScrollPath::Point> parseSequence(const KTString& seq) {
  KTString text = seq;
  text.rewind();
  std::vector<int32_t> numbers;
  KTString token;
  while (text.nextToken("(),", token)) numbers.push_back(token.toInt());
  std::vector<ScrollPath::Point> points;
  for (size_t i = 0; i + 3 <= numbers.size(); i += 3) points.push_back({numbers[i], numbers[i + 1], numbers[i + 2]});
  return points;
}

// Covers the whole screen by itself: nothing below it shows through.
bool opaqueFullScreen(const SpriteFacts& sprite) {
  const KTRect& r = sprite.rect;
  return int64_t{r.right} - r.left >= 800 && int64_t{r.bottom} - r.top >= 600 && sprite.colourKey == -2 &&
         !sprite.alphaPlane;
}

// The wait of a step of the waited scroll: time tenths of a second over steps ticks. A negative
// time or count gives no wait at all rather than one the unsigned wait would never end.
uint32_t frameInterval(bool timeGiven, int32_t time, int32_t steps) {
  if (!timeGiven) return 100;
  const int64_t ms = int64_t{time} * 100 / steps;
  return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

// SCROLL moves picture layers along paths, waited for or in the background.
void Game::onScrollTag(const KTString& tagText) {
  CompositorControl* screen = links_.compositor;
  if (!screen) {
    reportNotSupported("the SCROLL tag without a screen");
    return;
  }
  // Stops a background scroll: its path may be set up again below.
  screen->clearTimerCallback(Stage::kScrollTimerSlot);
  if (MessageWindowControl* window = links_.mainWindow) {
    if (window->isPageEmpty()) window->hide(true);
  } else {
    reportNotSupported("the message window");
  }

  std::array<PictureLayer, 5>& pictureLayers = stage_.pictureLayers();
  std::array<ScrollPath, 5>& scrollPaths = stage_.scrollPaths();
  int32_t legs = 0;
  bool coversScreen = false;
  bool leg0SetUp = false;
  bool leg0TimeGiven = false;
  for (size_t i = 0; i < std::size(kLegs); ++i) {
    const LegAttributes& names = kLegs[i];
    const KTString num = attribute(tagText, names.num);
    if (i > 0 && num.isEmpty()) continue;
    const int32_t n = num.isEmpty() ? 1 : num.toInt();
    if (n < 0 || n >= static_cast<int32_t>(pictureLayers.size())) continue;  // names no picture layer
    const PictureLayer& layer = pictureLayers[static_cast<size_t>(n)];
    SpriteFacts sprite;
    // A layer without a picture, or whose sprite was removed, has nothing to move.
    if (layer.zKey == -1 || !screen->spriteFacts(layer.zKey, sprite)) continue;

    ScrollPath& path = scrollPaths[i];
    const KTString time = attribute(tagText, names.time);
    path.configure(*this, *screen, layer.zKey, n, time.toInt());
    const KTString seq = attribute(tagText, names.seq);
    if (!seq.isEmpty()) {
      path.points = parseSequence(seq);
    } else {
      // An axis without a value stays where it is.
      const KTString x = attribute(tagText, names.x);
      const KTString y = attribute(tagText, names.y);
      const KTString count = attribute(tagText, names.count);
      path.points.push_back({x.isEmpty() ? wrap(-int64_t{sprite.rect.left}) : x.toInt(),
                             y.isEmpty() ? wrap(-int64_t{sprite.rect.top}) : y.toInt(),
                             count.isEmpty() ? 10 : count.toInt()});
    }
    if (path.points.empty()) {
      path.reset();  // a leg without points is not set up, and nothing reads its points
      continue;
    }
    if (i == 0) {
      leg0SetUp = true;
      leg0TimeGiven = !time.isEmpty();
    }
    coversScreen = coversScreen || opaqueFullScreen(sprite);
    ++legs;
  }

  if (legs >= 2) {
    runScrollLegs(*this, *links_.compositor, coversScreen);
  } else if (leg0SetUp) {
    if (sameNoCase(attribute(tagText, "async"), "TRUE")) {
      // Runs on the timer, repeating its points, until slot 3 is cleared; the layer's recorded
      // place stays as it was.
      ScrollPath& path = scrollPaths[0];
      path.shift = 8;
      path.beginSegment();
      if (path.configured()) screen->setTimerCallback(Stage::kScrollTimerSlot, &ScrollPath::hookCallback, &path);
    } else {
      runWaitedScroll(*this, *links_.compositor, leg0TimeGiven);
    }
  }
}

namespace {

void runScrollLegs(Game& game, CompositorControl& screen, bool coversScreen) {
  std::array<ScrollPath, 5>& scrollPaths = game.stage().scrollPaths();
  if (!game.skipping) {
    // What the opaque layers cover need not be drawn.
    const bool hideBackground = coversScreen && screen.hasSprite(0);
    if (hideBackground) screen.hideSprite(0, false);
    // Given back on every way out, an exit or a load included.
    std::optional<KTTimer> resolution;
    OnExit restore([&] {
      if (hideBackground) screen.showSprite(0, false);
      resolution.reset();
    });

    game.stage().startScrollLegs();
    resolution.emplace();
    PacedWait pace(game);
    for (;;) {
      for (ScrollPath& path : scrollPaths) {
        if (path.configured() && !path.stopped) path.tick();
      }
      screen.redrawDirect();
      if (pace.waitFor(100, *resolution) == 1) break;  // a click ends the scroll at once
      if (std::none_of(scrollPaths.begin(), scrollPaths.end(),
                       [](const ScrollPath& p) { return p.configured() && !p.stopped; })) {
        break;
      }
    }
  }
  game.stage().finishScrollLegs();
}

void runWaitedScroll(Game& game, CompositorControl& screen, bool timeGiven) {
  ScrollPath& path = game.stage().scrollPaths()[0];
  SpriteFacts sprite;
  if (!screen.spriteFacts(path.zKey, sprite)) {
    path.reset();
    return;
  }
  // An opaque full-screen layer hides what lies below it while it moves; whatever ends the
  // scroll shows it again.
  std::vector<int32_t> hidden;
  if (opaqueFullScreen(sprite)) {
    for (int32_t z = 0; z < path.zKey; ++z) {
      if (screen.isSpriteVisible(z)) {
        screen.hideSprite(z, false);
        hidden.push_back(z);
      }
    }
  }
  OnExit showAgain([&] {
    for (int32_t z : hidden) screen.showSprite(z, false);
  });

  if (!game.skipping) {
    int32_t x = wrap(int64_t{sprite.rect.left} << 8);
    int32_t y = wrap(int64_t{sprite.rect.top} << 8);
    game.clearInput();
    bool clicked = false;
    for (const ScrollPath::Point& p : path.points) {
      if (clicked) break;
      const int32_t targetX = wrap(-(int64_t{p.x} << 8));
      const int32_t targetY = wrap(-(int64_t{p.y} << 8));
      if (p.steps > 0) {
        const int32_t dx = wrap((int64_t{targetX} - x) / p.steps);
        const int32_t dy = wrap((int64_t{targetY} - y) / p.steps);
        const uint32_t interval = frameInterval(timeGiven, path.time, p.steps);
        KTTimer clock;  // the timer resolution and the frame clock, for this point
        PacedWait pace(game);
        for (int32_t k = 0; k < p.steps; ++k) {
          screen.moveSpriteTo(path.zKey, x >> 8, y >> 8);
          x = wrap(int64_t{x} + dx);
          y = wrap(int64_t{y} + dy);
          screen.redrawDirect();
          if (pace.waitFor(interval, clock) == 1) {
            clicked = true;
            break;
          }
        }
      }
      x = targetX;
      y = targetY;
    }
    game.clearInput();
  }
  const int32_t layerKey = path.zKey;
  const ScrollPath::Point last = path.points.back();
  screen.moveSpriteTo(layerKey, wrap(-int64_t{last.x}), wrap(-int64_t{last.y}));
  if (!game.skip().withoutDrawing) screen.redraw();
  game.stage().finishScroll(path);
}

}  // namespace

// QUAKE shakes the stage layers.
void Game::onQuakeTag(const KTString& tagText) {
  CompositorControl* screen = links_.compositor;
  if (!screen) {
    reportNotSupported("the QUAKE tag without a screen");
    return;
  }
  const KTString count = attribute(tagText, "count");
  if (skipping || GameSettings::SkipEffect.load() != 0 || count.isEmpty()) return;
  const KTString time = attribute(tagText, "time");
  const uint32_t interval = time.isEmpty() ? 50 : static_cast<uint32_t>(time.toInt());
  const int64_t total = int64_t{count.toInt()} * 4;
  const int32_t dx = attribute(tagText, "x").toInt();
  const int32_t dy = attribute(tagText, "y").toInt();

  // Every stage layer that has a sprite.
  std::vector<int32_t> keys;
  auto add = [&](const Layer& layer) {
    if (layer.zKey != -1) keys.push_back(layer.zKey);
  };
  add(stage_.background());
  for (const BustupLayer& layer : stage_.bustups()) add(layer);
  for (const PictureLayer& layer : stage_.pictureLayers()) add(layer);

  KTTimer resolution;  // lowered again however the quake ends
  clickEvent.reset();
  PacedWait pace(*this);
  for (int64_t k = 0; k < total; ++k) {
    // +d, back, -d, back: each group of four leaves the layers where they were. A click does
    // not stop the quake; it stays set, so the remaining steps follow without pause.
    const int32_t sign = (k % 4 == 0 || k % 4 == 3) ? 1 : -1;
    for (int32_t z : keys) screen->moveSpriteBy(z, wrap(int64_t{sign} * dx), wrap(int64_t{sign} * dy));
    if (!pace.late()) screen->redrawDirect();
    pace.waitUntil(interval);
  }
  if (!skip_.withoutDrawing) screen->redraw();
}

// ASYNCHRONOUS starts or stops the wave or the shake of the whole screen.
void Game::onAsynchronousTag(const KTString& tagText) {
  CompositorControl* screen = links_.compositor;
  if (!screen) {
    reportNotSupported("the ASYNCHRONOUS tag without a screen");
    return;
  }
  const KTString no = attribute(tagText, "no");
  if (no.isEmpty()) {
    screen->clearTimerCallback(Stage::kEffectTimerSlot);
  } else if (no.view() == "0") {
    screen->setScreenEffect(Stage::kEffectTimerSlot, ScreenEffect::Wave);
  } else if (no.view() == "1") {
    screen->setScreenEffect(Stage::kEffectTimerSlot, ScreenEffect::Shake);
  }
}
