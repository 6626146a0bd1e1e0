// The waits of the message text: the click wait at a page end or a K tag with its blinking
// mark, and the timed wait of WAIT, voices and the text speed, both over the widget group's
// select loop; the message windows' fade and BOX.
#include "core/game.h"
#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_timer.h"
#include "scenario/paced_wait.h"
#include "scenario/tag_table.h"

namespace {

constexpr uint32_t kHitretDelayMs = 1000;
constexpr int32_t kBlinkTicks = 10;
constexpr int32_t kFadeLevels = 256;
constexpr uint32_t kFadeLevelMs = 25;
constexpr int32_t kScreenWidth = 800;
constexpr int32_t kScreenHeight = 600;
// The layout a BOX tag with a character's name places beside that character.
constexpr size_t kCharacterBox = 1;

}  // namespace

void blinkWaitMark(void* argument) {
  auto* game = static_cast<Game*>(argument);
  if (game->messageBox_.blinkCounter < kBlinkTicks) {
    ++game->messageBox_.blinkCounter;
    return;
  }
  if (MessageWindowControl* window = game->links().mainWindow) window->drawWaitIcon(game->messageBox_.blinkState != 0);
  game->messageBox_.blinkCounter = 0;
  game->messageBox_.blinkState = game->messageBox_.blinkState ? 0 : 1;
}

// The click wait of a page end or a K tag, with the blinking wait mark; timeout in ms, -1 none
// (auto mode times it itself). Returns 0: the text goes on.
int32_t Game::waitClick(int32_t timeout) {
  CompositorControl* screen = links_.compositor;
  MessageWindowControl* window = links_.mainWindow;
  WidgetGroupControl* group = links_.widgets;
  if (!screen || !window || !group) {
    reportNotSupported("the click wait");
    return 0;
  }
  if (skipping) {
    screen->redraw();
    return 0;
  }
  messageBox_.blinkCounter = 0;
  messageBox_.blinkState = 0;
  if (soundFlags_.voicePlaying && GameSettings::HitretWait != 0) {
    screen->redraw();
    platform::Waitable* const handles[] = {exitEvent.handle(), loadEvent.handle()};
    const uint32_t r = platform::waitForMultipleObjects(handles, kHitretDelayMs);
    if (r == platform::kWaitObject0) throw exitException(0);
    if (r == platform::kWaitObject0 + 1) throw loadException(0);
  }
  window->drawWaitIcon(true);
  screen->setTimerCallback(0, &blinkWaitMark, this);

  // A wheel turn acts as a click.
  group->setWheelTargets(0, 0);
  attachItems();
  compactItems();
  screen->redraw();
  group->updateHover();
  clearInput();
  const bool autoAdvance = autoMode != 0 && GameSettings::AutoHitret != 0 && !soundFlags_.voicePlaying;
  group->startTimer(autoAdvance ? (GameSettings::TimeOut + 2) * 50 : timeout);

  runClickLoop(false, false, false);

  if (SoundControl* sound = links_.sound) {
    sound->resetVoiceEnd();
    sound->stopVoiceChannel();
  }
  soundFlags_.voicePlaying = false;
  group->setWheelTargets(-1, -1);
  group->cancelTimer();
  screen->clearTimerCallback(0);
  window->drawWaitIcon(false);
  screen->redraw();
  return 0;
}

// 1 at once while skipping; otherwise 1 when a plain click (beside the widgets, Enter, a
// finished menu command) came, 0 when the time ran out or a voice or sound ended.
// clickEndsAsTimeout makes a click end the wait as the time-out does.
int32_t Game::waitTime(int32_t timeout, bool clickEndsAsTimeout, bool waitVoiceEnd, bool waitSoundEnd) {
  CompositorControl* screen = links_.compositor;
  WidgetGroupControl* group = links_.widgets;
  if (skipping) {
    if (!skip_.withoutDrawing && screen) screen->redraw();
    return 1;
  }
  if (!screen || !links_.mainWindow || !group) {
    reportNotSupported("the timed wait");
    return 1;
  }
  group->updateHover();
  group->startTimer(timeout);
  const bool clicked = runClickLoop(clickEndsAsTimeout, waitVoiceEnd, waitSoundEnd);
  group->cancelTimer();
  screen->redraw();
  return clicked ? 1 : 0;
}

bool Game::runClickLoop(bool clickEndsAsTimeout, bool waitVoiceEnd, bool waitSoundEnd) {
  CompositorControl& screen = *links_.compositor;
  MessageWindowControl& window = *links_.mainWindow;
  WidgetGroupControl& group = *links_.widgets;
  bool clicked = false;
  int32_t clicks = 1;
  int32_t r = -1;
  do {
    r = group.select(waitVoiceEnd, waitSoundEnd);
    const Widget* chosen = group.selected();
    const bool link = chosen && chosen->kind == Widget::kLink;
    // A wait that a click cuts short ends on a link as on any click.
    if (clickEndsAsTimeout && (link || (!chosen && r == 0))) r = -2;
    if (link && !clickEndsAsTimeout) {
      // The first click on a link hides the page's links; two more plain clicks go on.
      window.hideLinks();
      group.updateHover();
      screen.redraw();
      clicks = 2;
    } else if (!chosen && r >= 0) {
      window.showLinks();
      group.updateHover();
      screen.redraw();
      --clicks;
      clicked = true;
    }
  } while (r >= -1 ? (r < 0 || clicks > 0) : clicks > 1);
  return clicked;
}

// The message windows' show and hide effect: steps levels of the screen's stripes, time ms in
// all (0: 25 ms a level); a click ends it.
void Game::fadeScreen(int32_t steps, int32_t time) {
  CompositorControl* screen = links_.compositor;
  if (!screen) return;
  if (skipping || GameSettings::SkipEffect != 0 || GameSettings::MessageEffect == 0) {
    if (!skip_.withoutDrawing) screen->redraw();
    return;
  }
  if (steps <= 0) steps = MessageWindowControl::kFadeSteps;
  const uint32_t levelMs = time == 0 ? kFadeLevelMs : static_cast<uint32_t>(time / steps);
  KTTimer resolution;
  clickEvent.reset();
  PacedWait pace(*this);
  for (int32_t level = 0; level < kFadeLevels; level += steps) {
    if (!pace.late()) screen->transition(CompositorControl::kStripes, level, nullptr);
    if (pace.waitUntil(levelMs) == 1) break;
  }
  screen->invalidate(KTRect(0, 0, kScreenWidth, kScreenHeight), false);
  screen->redraw();
}

void Game::showMessageWindow() {
  if (MessageWindowControl* window = links_.mainWindow) window->show(true);
}

void Game::hideMessageWindow() {
  if (MessageWindowControl* window = links_.mainWindow) window->hide(true);
}

void Game::setBold(bool on) {
  if (MessageWindowControl* window = links_.mainWindow) window->setBold(on);
}

void Game::setItalic(bool on) {
  if (MessageWindowControl* window = links_.mainWindow) window->setItalic(on);
}

void Game::onWaitTag(const KTString& tagText) {
  const KTString time = tagAttribute(tagText, "time");
  const bool keySkip = !sameNoCase(tagAttribute(tagText, "keyskip"), "FALSE");
  const bool sync = sameNoCase(tagAttribute(tagText, "sync"), "TRUE");
  waitTime(time.isNumeric() ? time.toInt() : -1, keySkip, false, sync);
}

void Game::onBoxTag(const KTString& tagText) {
  MessageWindowControl* window = links_.mainWindow;
  if (!window) {
    reportNotSupported("the message window");
    return;
  }
  const KTString character = tagAttribute(tagText, "name");
  const KTString type = tagAttribute(tagText, "type");
  if (!character.isEmpty()) {
    const BustupLayer* slot = stage_.findBustup(character);
    CompositorControl* screen = links_.compositor;
    SpriteFacts sprite;
    if (slot && slot->zKey != -1 && screen && screen->spriteFacts(slot->zKey, sprite)) {
      // The box stands under the character, kept on the screen.
      hideMessageWindow();
      const TextBoxStyle& style = profile_.boxStyles[kCharacterBox];
      const KTRect& r = sprite.rect;
      int32_t x = (r.left + r.right) / 2 - style.BoxWidth / 2;
      if (x < 0) x = 0;
      if (x + style.BoxWidth > kScreenWidth) x = kScreenWidth - style.BoxWidth;
      window->setUpBox(style, x);
    } else {
      window->setUpBox(profile_.boxStyles[0], profile_.boxStyles[0].BoxLeft);
    }
    messageBox_.currentBox = -1;
    return;
  }
  if (type.isEmpty()) return;
  const int32_t n = type.toInt();
  if (n == messageBox_.currentBox || n < 0 || n >= kTextBoxStyles) return;
  messageBox_.currentBox = n;
  hideMessageWindow();
  window->setUpBox(profile_.boxStyles[static_cast<size_t>(n)], profile_.boxStyles[static_cast<size_t>(n)].BoxLeft);
}
