// The SYSTEM tag, the script's door to the player itself, and the ending it plays: a staff roll
// timed to the music with pictures fading in beside it, then an end screen and a logo screen.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/game.h"
#include "foundation/kt_timer.h"
#include "foundation/on_exit.h"
#include "graphics/alpha_surface.h"
#include "graphics/z_keys.h"
#include "scenario/paced_wait.h"
#include "platform/window/window.h"
#include "scenario/tag_table.h"

namespace {

// The three-picture overlay slid on and off.
void openOverlay(Game& game, CompositorControl& screen);
void closeOverlay(Game& game, CompositorControl& screen);
// The position display of SYSTEM cmd "test" in the window's title, until exit.
void showSoundPosition(Game& game, SoundControl* sound);
// A screen of the ending: the background shown with a fade for up to 10 s or a click.
void showEndingScreen(Game& game, const KTString& picture);

// Absent and empty alike give an empty text.
KTString attribute(const KTString& tagText, const char* name) {
  KTString out;
  getTagAttribute(tagText, name, out, nullptr);
  return out;
}

// The settings command of the application window's menu.
constexpr intptr_t kSettingsCommand = 40003;

// The overlay's sprites: "view1.png" on 42, "view2.png" on 41, "view3.png" on 43.
constexpr int32_t kOverlayKeys[3] = {zkey::kSystemPictures[1], zkey::kSystemPictures[0], zkey::kSystemPictures[2]};
constexpr const char* kOverlayFiles[3] = {"view1.png", "view2.png", "view3.png"};

constexpr int32_t kRoll = zkey::kFirstEndingRoll;
// Where the pictures of slots 0 and 2, and of slots 1 and 3, stand.
constexpr int32_t kSlotPlaces[2][2] = {{300, 50}, {420, 300}};
// The roll ends this long before the music when more than kShortMusic of it remains (10-us units).
constexpr uint32_t kMusicLead = 450000;
constexpr uint32_t kShortMusic = 300000;

// "CG\" + name + ".*".
KTString cgPath(const KTString& name) {
  KTString path;
  path.format("CG\\%s.*", name.text());
  return path;
}

// The pictures of the ending's list: the pieces of file ended by ";", empty ones skipped. A
// text without ";" names none.
std::vector<KTString> endingList(const KTString& file) {
  std::vector<KTString> paths;
  const std::string_view text = file.view();
  if (text.find(';') == std::string_view::npos) return paths;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    if (end > start) {
      const KTString piece(text.data() + start, static_cast<int32_t>(end - start));
      paths.push_back(cgPath(piece));
    }
    start = end + 1;
  }
  return paths;
}

// Lowers the opacity of the roll's sprites by 4 each; one that would fall below 0 keeps its
// value. Whether any sprite changed.
bool fadeRollStep(CompositorControl& screen) {
  bool changed = false;
  for (int32_t z = zkey::kFirstEndingRoll; z <= zkey::kLastEndingRoll; ++z) {
    SpriteFacts facts;
    if (screen.spriteFacts(z, facts) && facts.opacity - 4 >= 0) {
      screen.setSpriteOpacity(z, facts.opacity - 4);
      changed = true;
    }
  }
  return changed;
}

int32_t rollOpacity(CompositorControl& screen) {
  SpriteFacts facts;
  return screen.spriteFacts(kRoll, facts) ? facts.opacity : -1;
}

// The wait of each line of a roll of height lines so that it ends 4.5 s before the music
// (10-us units, as the music reports them); with under 3 s left the whole rest is used, and
// between 3 s and 4.5 s, or without music, the roll runs as fast as it is drawn.
uint32_t rollLineWait(uint32_t current, uint32_t stop, int32_t height) {
  if (height <= 0 || current >= stop) return 0;
  const uint32_t remaining = stop - current;
  const uint32_t lead = remaining > kShortMusic ? kMusicLead : 0;
  const uint32_t time = remaining > lead ? remaining - lead : 0;
  return time / static_cast<uint32_t>(height) / 100;
}

}  // namespace

// Resets the local state, asks the window for the settings or a web address, plays the ending,
// shows the music's position in the title, greys menu commands, and slides the three-picture
// overlay on or off.
void Game::onSystemTag(const KTString& tagText) {
  if (sameNoCase(attribute(tagText, "init"), "TRUE")) {
    variables_.localVariables().clear();
    if (links_.mainWindow) links_.mainWindow->clearBacklog();
    if (links_.debug) {
      links_.debug->reset();
      for (auto* node = variables_.globalVariables().head(); node; node = node->next) {
        links_.debug->setReg(node->object->nameText(), node->object->valueText(), 1);
      }
    }
  }

  if (!attribute(tagText, "cmd").isEmpty()) {
    const KTString value = attribute(tagText, "value");
    if (sameNoCase(value, "config")) {
      sendToOwner(kMessageEngineRequest, kRequestCommand, kSettingsCommand);
    } else if (sameNoCase(value, "url")) {
      KTString address;
      address.format("http://%s", attribute(tagText, "url").text());
      sendToOwner(kMessageEngineRequest, kRequestWebAddress, reinterpret_cast<intptr_t>(address.text()));
    } else if (sameNoCase(value, "ending")) {
      endSkip();
      const int32_t skip = evaluate(attribute(tagText, "skip"), nullptr, nullptr);
      playEnding(skip, attribute(tagText, "roll"), attribute(tagText, "file"), attribute(tagText, "end"),
                 attribute(tagText, "logo"));
    } else if (sameNoCase(value, "test")) {
      showSoundPosition(*this, links_.sound);
    }
  }

  const KTString menu = attribute(tagText, "menu");
  if (!menu.isEmpty()) {
    // The first character ("#", "x" …) is not a digit of the mask.
    KTString digits = menu;
    const char* second = digits.rewind() ? digits.nextChar() : nullptr;
    const KTString mask = second ? KTString(second, -1) : KTString();
    menuDisableMask_ = mask.toHex();
    return;
  }

  const KTString view = attribute(tagText, "VIEW");
  if (view.isEmpty()) return;
  if (!links_.compositor) {
    reportNotSupported("the SYSTEM overlay without a screen");
  } else if (sameNoCase(view, "OPEN")) {
    openOverlay(*this, *links_.compositor);
  } else {
    closeOverlay(*this, *links_.compositor);
  }
}

namespace {

void openOverlay(Game& game, CompositorControl& screen) {
  for (size_t i = 0; i < 3; ++i) {
    // Never load into a picture the screen is showing.
    screen.removeSprite(kOverlayKeys[i]);
    game.stage().overlayPicture(i).load(kOverlayFiles[i]);
    screen.addSprite(kOverlayKeys[i], &game.stage().overlayPicture(i), -2, 0, false);
  }
  for (int32_t z : kOverlayKeys) screen.showSprite(z, false);
  screen.moveSpriteTo(kOverlayKeys[0], 0, 100);
  screen.moveSpriteTo(kOverlayKeys[1], 0, -100);
  for (int32_t z : kOverlayKeys) screen.setSpriteOpacity(z, 0);
  // The two halves slide together from above and below while all three fade in.
  for (int32_t k = 0; k < 100; k += 10) {
    screen.moveSpriteBy(kOverlayKeys[0], 0, -10);
    screen.moveSpriteBy(kOverlayKeys[1], 0, 10);
    screen.setSpriteOpacity(kOverlayKeys[0], k / 2);
    screen.setSpriteOpacity(kOverlayKeys[1], k / 2);
    screen.setSpriteOpacity(kOverlayKeys[2], k);
    screen.invalidateSprite(zkey::kBackground, true);
    game.waitTime(10, false, false, false);
  }
  screen.redraw();
}

void closeOverlay(Game& game, CompositorControl& screen) {
  for (int32_t k = 100; k > 0; k -= 10) {
    screen.moveSpriteBy(kOverlayKeys[0], 0, 10);
    screen.moveSpriteBy(kOverlayKeys[1], 0, -10);
    screen.setSpriteOpacity(kOverlayKeys[0], k / 2);
    screen.setSpriteOpacity(kOverlayKeys[1], k / 2);
    screen.setSpriteOpacity(kOverlayKeys[2], k);
    screen.invalidateSprite(zkey::kBackground, true);
    game.waitTime(10, false, false, false);
  }
  for (int32_t z : kOverlayKeys) screen.hideSprite(z, false);
  screen.redraw();
  for (int32_t z : kOverlayKeys) screen.removeSprite(z);
  game.stage().releaseOverlayPictures();
}

void showSoundPosition(Game& game, SoundControl* sound) {
  platform::Waitable* const handles[] = {game.exitEvent.handle()};
  while (platform::waitForMultipleObjects(handles, 10) != platform::kWaitObject0) {
    int64_t current = 0, stop = 0;
    EngineOwner* window = game.owner;
    if (!sound || !window || !sound->channelPosition(0, current, stop)) continue;
    KTString title;
    title.format("%lld / %lld", static_cast<long long>(current / 100), static_cast<long long>(stop / 100));
    platform::setWindowText(window->windowHandle(), title.view());
  }
}

void showEndingScreen(Game& game, const KTString& picture) {
  game.setBackgroundParams(picture, 0, 0, 100, 0, 0);
  game.commitScene(KTString("fade", -1), KTString("7", -1), KTString());
  game.clearInput();
  PacedWait(game).waitUntil(10000);
}

}  // namespace

// The roll picture ("CG\" + roll) scrolled up one line a frame so that it ends 4.5 s before
// the music does, with the pictures of file (names each ended by ";") fading in beside it in
// turn; then the end and logo screens (empty: none) for up to 10 s each. With skip a click fades
// the music and the roll out; without, clicks only end the pauses.
void Game::playEnding(int32_t skip, const KTString& roll, const KTString& file, const KTString& end,
                      const KTString& logo) {
  SoundControl* sound = links_.sound;
  if (sound) {
    sound->restoreBgmVolume();
    sound->resetVoiceEnd();
  }
  soundFlags_.voicePlaying = false;
  const std::vector<KTString> list = endingList(file);
  const auto count = static_cast<int32_t>(list.size());

  clearStage();
  commitScene(KTString("normal", -1), KTString("0", -1), KTString());
  if (roll.isEmpty()) return;
  CompositorControl* screen = links_.compositor;
  if (!screen) {
    reportNotSupported("the ending roll without a screen");
    return;
  }

  for (int32_t z = zkey::kFirstEndingRoll; z <= zkey::kLastEndingRoll; ++z) screen->removeSprite(z);
  AlphaSurface& rollPicture = stage_.endingPicture(0);
  rollPicture.load(cgPath(roll).text());
  screen->addSprite(kRoll, &rollPicture, -2, 0, false);
  screen->moveSpriteTo(kRoll, 0, 600);
  screen->showSprite(kRoll, false);
  const int32_t height = rollPicture.bits() ? rollPicture.height() : 0;

  uint32_t current = 0, stop = 0;
  if (sound) sound->bgmPosition(current, stop);
  const uint32_t lineWait = rollLineWait(current, stop, height);

  // A picture turn starts each time the line count passes the threshold: the picture fades in
  // over 100 steps (three frames of four) while the one before it at the same place fades out.
  const int32_t spacing = (height - 300) / (count + 1);
  std::optional<int32_t> threshold = 300;
  int32_t picture = 0;
  int32_t slot = 0;
  int32_t fade = 0;
  int32_t lines = 0;
  bool fadingOut = false;
  bool done = false;

  clearInput();
  {
    KTTimer resolution;  // lowered again however the roll ends
    PacedWait pace(*this);
    for (int32_t y = 600; y > 600 - height; --y) {
      screen->moveSpriteTo(kRoll, 0, y);
      if (fadingOut) {
        fadeRollStep(*screen);
        screen->redrawDirect();
        if (rollOpacity(*screen) <= 0) done = true;
      } else if (threshold && lines > *threshold && lines % 4 != 0) {
        ++fade;
        const int32_t z = zkey::kFirstEndingRoll + 1 + slot;
        if (fade == 1) {
          screen->removeSprite(z);
          if (picture < count) {
            AlphaSurface& image = stage_.endingPicture(static_cast<size_t>(slot) + 1);
            image.load(list[static_cast<size_t>(picture)].text());
            screen->addSprite(z, &image, -2, 0, false);
            screen->moveSpriteTo(z, kSlotPlaces[slot % 2][0], kSlotPlaces[slot % 2][1]);
            screen->setSpriteOpacity(z, 0);
            screen->showSprite(z, false);
          }
        }
        screen->setSpriteOpacity(z, fade);
        screen->setSpriteOpacity(zkey::kFirstEndingRoll + 1 + (slot + 2) % 4, 100 - fade);
        if (fade == 100) {
          ++picture;
          if (picture >= count + 2) {
            threshold.reset();  // the last two turns only faded the last pictures out
          } else {
            *threshold += spacing;
            fade = 0;
            slot = (slot + 1) % 4;
          }
        }
      }
      // A frame past its time is not drawn, so the roll keeps up with the music; a roll
      // without a wait is drawn at every line.
      if (!pace.late() || lineWait == 0) screen->redrawDirect();
      if (pace.waitUntil(lineWait) == 1) {
        if (!fadingOut && skip != 0) {
          if (sound) sound->playBgm(nullptr, 1, 0, 100, 3000, 0, 0);
          fadingOut = true;
        }
        clearInput();  // without skip a click does nothing
      }
      ++lines;
      if (done) break;
    }

    if (!done) {
      // The last lines stay a while, or until a click.
      PacedWait(*this).waitUntil(5000);
    }
    if (rollOpacity(*screen) > 0) {
      do {
        if (!fadeRollStep(*screen)) break;
        screen->redrawDirect();
      } while (rollOpacity(*screen) > 0);
    }
    for (int32_t z = zkey::kFirstEndingRoll + 1; z <= zkey::kLastEndingRoll; ++z) screen->removeSprite(z);
    screen->removeSprite(kRoll);
  }
  clearInput();

  if (!end.isEmpty()) showEndingScreen(*this, end);
  if (!logo.isEmpty()) showEndingScreen(*this, logo);
  if (sound) sound->restoreBgmVolume();
}
