// The scene commit: the outgoing half of a named transition over the old picture, the builds of
// every changed layer, the incoming half that reveals the new picture, then one redraw of the
// whole screen. And the CLEAR tag's emptying of the stage.
#include <iterator>
#include <optional>

#include "core/game.h"
#include "foundation/game_settings.h"
#include "foundation/kt_timer.h"
#include "graphics/dib_image.h"
#include "graphics/stage_pictures.h"
#include "graphics/transition_plan.h"
#include "graphics/z_keys.h"
#include "scenario/paced_wait.h"

namespace {

constexpr int32_t kDefaultEffectMs = 1600;

// Tenths of a second; an empty text is the default length. Wraps as the 32-bit product does.
int32_t effectMs(const KTString& time) {
  if (time.isEmpty()) return kDefaultEffectMs;
  return static_cast<int32_t>(static_cast<uint32_t>(time.toInt()) * 100u);
}

// Gives the compositor's timer back on every way out of the commit, a load or an exit included.
class TimerPause {
 public:
  explicit TimerPause(CompositorControl& screen) : screen_(screen) { screen_.pauseTimer(); }
  ~TimerPause() { screen_.resumeTimer(); }
  TimerPause(const TimerPause&) = delete;
  TimerPause& operator=(const TimerPause&) = delete;

 private:
  CompositorControl& screen_;
};

void prepareTransitionPicture(TransitionPicture kind, const KTString& effect, DibImage& picture) {
  switch (kind) {
    case TransitionPicture::blackPlane:
      makeTransitionPlane(picture, 0);
      break;
    case TransitionPicture::whitePlane:
      makeTransitionPlane(picture, 255);
      break;
    case TransitionPicture::rule: {
      KTString path;
      path.format("%s%s%s", "Data\\", effect.text(), ".*");
      // A rule that cannot be loaded stays empty: its steps draw nothing but are still waited out.
      picture.load(path.text());
      makeRulePicture(picture);
      break;
    }
    case TransitionPicture::none:
      break;
  }
}

// Bust-up slots whose mode removes them are cleared, slots without a name lose their sprite, and
// the slots that still hold a name move down in order to fill the freed places.
void tidyBustups(std::array<BustupLayer, 5>& slots) {
  for (BustupLayer& slot : slots) {
    if (slot.removed()) {
      slot.removeSprite();
      slot.clear();
    } else if (slot.name.isEmpty()) {
      slot.removeSprite();
    }
  }
  size_t place = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].name.isEmpty()) continue;
    if (i != place) {
      slots[place].copyFrom(slots[i]);
      slots[i].removeSprite();
      slots[i].clear();
    }
    ++place;
  }
}

// Picture layers 0 to 3 have a key; a layer numbered 4 is staged and saved but never shown.
bool onStage(const PictureLayer& layer) {
  return layer.number >= 0 && layer.number < static_cast<int32_t>(std::size(zkey::kPictureLayers));
}

// The first bust-up key that holds no sprite, -1 when all are taken.
int32_t freeBustupKey(CompositorControl& screen) {
  for (int32_t z = zkey::kFirstBustup; z <= zkey::kLastBustup; ++z) {
    if (!screen.hasSprite(z)) return z;
  }
  return -1;
}

// What the debugging library is told of a bust-up: its name, body and face, empty ones left
// out; nothing when it is not shown.
std::optional<KTString> bustupNotice(const BustupLayer& slot, CompositorControl& screen) {
  if (slot.zKey == -1 || !screen.isSpriteVisible(slot.zKey)) return std::nullopt;
  if (slot.name.isEmpty() && slot.body.isEmpty() && slot.face.isEmpty()) return std::nullopt;
  KTString text;
  for (const KTString* part : {&slot.name, &slot.body}) {
    if (part->isEmpty()) continue;
    text.append(part->text());
    text.append(" ");
  }
  if (!slot.face.isEmpty()) text.append(slot.face.text());
  return text;
}

}  // namespace

// The commit that shows a stage staged out of sight (after a load, or a skip that drew
// nothing): "fade" over 0.7 s.
void Game::commitSceneWithFade() {
  static const KTString kFade("fade", -1);
  static const KTString kFadeTime("7", -1);
  commitScene(kFade, kFadeTime, KTString());
}

// The outgoing half of the named transition (time in tenths of a second, empty for 1.6 s) over
// the old picture, the builds of the changed layers, the incoming half, then a redraw of the
// whole screen. Skipping or SkipEffect show it at once, skipping without drawing only records
// what it would show. A click ends the transition; exit and load unwind it with exitException
// and loadException.
void Game::commitScene(const KTString& effect, const KTString& time, const KTString& /*option*/) {
  BackgroundLayer& background = stage_.background();
  std::array<BustupLayer, 5>& bustups = stage_.bustups();
  std::array<PictureLayer, 5>& pictureLayers = stage_.pictureLayers();
  if (skip_.withoutDrawing) {
    // Skipping without drawing: only what the commit would have recorded as seen.
    if (background.namesFile()) markGraphicSeen(background.picturePath());
    tidyBustups(bustups);
    for (const BustupLayer& slot : bustups) {
      if (slot.shown()) slot.markSeen(*this);
    }
    for (const PictureLayer& layer : pictureLayers) {
      if (layer.namesFile() && onStage(layer)) markGraphicSeen(layer.picturePath());
    }
    return;
  }
  CompositorControl* screen = links_.compositor;
  if (!screen) {
    reportNotSupported("the scene commit without a screen");
    return;
  }

  const int32_t ms = effectMs(time);
  const bool instant = skipping || GameSettings::SkipEffect != 0 || ms == 0;
  const TransitionPlan plan = instant ? TransitionPlan{} : planTransition(effect.view());
  const int32_t step = ms / 16;
  const int32_t fineStep = ms / 23;

  // The short waits need the finest timer; no timed hook may draw between the frames.
  KTTimer resolution;
  TimerPause pause(*screen);
  clickEvent.reset();
  DibImage transitionPicture;
  prepareTransitionPicture(plan.picture, effect, transitionPicture);
  const DibImage* picture = plan.picture == TransitionPicture::none ? nullptr : &transitionPicture;

  // Frames keep to deadlines counted from the loop's start: a frame whose deadline has passed is
  // left out, and a click ends the loop. The closing step is always drawn.
  const auto playLoop = [&](const TransitionLoop& loop) {
    PacedWait pace(*this);
    const auto increment = static_cast<uint32_t>(loop.fineSteps ? fineStep : step);
    for (int32_t i = 0; i < loop.steps; ++i) {
      if (!pace.late()) screen->transition(loop.type, loop.amount(i), picture);
      if (pace.waitUntil(increment) == 1) break;
    }
    screen->transition(loop.type, loop.closingAmount, picture);
  };

  if (plan.outgoing.present()) playLoop(plan.outgoing);

  removeItems(true);
  if (WidgetGroupControl* widgets = links_.widgets) {
    widgets->clearMembers();
  } else {
    reportNotSupported("the widget group");
  }

  background.build(*this, *screen, zkey::kBackground);
  if (links_.debug) links_.debug->setBackground(background.fileName);

  tidyBustups(bustups);
  for (BustupLayer& slot : bustups) {
    if (!slot.shown()) continue;
    const int32_t z = slot.zKey != -1 ? slot.zKey : freeBustupKey(*screen);
    if (z != -1) slot.build(*this, *screen, z);
  }
  if (links_.debug) {
    for (size_t i = 0; i < bustups.size(); ++i) {
      const std::optional<KTString> text = bustupNotice(bustups[i], *screen);
      links_.debug->setBustup(static_cast<int32_t>(i), text ? &*text : nullptr);
    }
  }

  for (PictureLayer& layer : pictureLayers) {
    if (layer.fileName.isEmpty()) {
      layer.removeSprite();
    } else if (onStage(layer)) {
      layer.build(*this, *screen, zkey::kPictureLayers[layer.number]);
    }
  }
  if (links_.debug) {
    links_.debug->setGlass(pictureLayers[0].fileName, pictureLayers[1].fileName, pictureLayers[2].fileName);
  }

  attachItems();
  compactItems();

  if (plan.incoming.present() && ms >= 1) playLoop(plan.incoming);

  // The redraw shows the new scene exactly, whatever the last step left.
  clickEvent.reset();
  screen->invalidateSprite(zkey::kBackground, false);
  screen->redraw();
}

// The CLEAR tag: empties the staged scene and hides the main message window; nothing is drawn
// until the next commit.
void Game::clearStage() {
  stage_.clear();
  if (MessageWindowControl* window = links_.mainWindow) {
    window->hide(true);
    window->newPage(false, false);
  } else {
    reportNotSupported("the message window");
  }
}

// Builds a dirty picture layer on the sprite of key z.
void Game::buildPictureLayer(PictureLayer& layer, int32_t z) {
  if (CompositorControl* screen = links_.compositor) {
    layer.build(*this, *screen, z);
  } else {
    reportNotSupported("the screen");
  }
}
