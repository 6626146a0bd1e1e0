// A game to save and load, for the save-data tests, the crash test, the fuzz targets and the
// benchmark: a real compositor (the thumbnail is its work surface), a real main message window
// drawn with the installed fonts, and a sound double whose block follows the slot file's sound layout
// (the BGM name, loop and flags, then four looping effects with their flags).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/game.h"
#include "core/message_window_link.h"
#include "core/screen_compositor_link.h"
#include "foundation/kt_exception.h"
#include "foundation/save_stream.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "media/game_sound.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "platform/text/cp932.h"
#include "platform/window/message_loop.h"
#include "ui/message_window.h"

namespace save_test {

// Code page 932 bytes of UTF-8 text.
inline KTString sj(const std::string& utf8) {
  const std::string bytes = platform::cp932::fromUtf8(utf8);
  return KTString(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// While it lives, a screen or dialog that a test leaves open on the calling thread for longer
// than ms (real time) is ended: a quit message unwinds every modal loop of the thread, so that the
// test fails instead of waiting for ever.
class QuitWatchdog {
 public:
  explicit QuitWatchdog(uint32_t ms = 10000) : thread_(platform::currentThreadId()) {
    watchdog_ = std::thread([this, ms] {
      if (platform::waitForSingleObject(finished_, ms) == platform::kWaitObject0) return;
      expired_ = true;
      platform::postThreadMessage(thread_, platform::WM_QUIT, 0, 0);
    });
  }
  ~QuitWatchdog() {
    finished_.set();
    watchdog_.join();
    platform::Message m;
    while (platform::peekMessage(m, nullptr, platform::WM_QUIT, platform::WM_QUIT, platform::PM_REMOVE)) {
    }
  }
  QuitWatchdog(const QuitWatchdog&) = delete;
  QuitWatchdog& operator=(const QuitWatchdog&) = delete;

  bool expired() const { return expired_; }

 private:
  const uint32_t thread_;
  platform::Event finished_{true, false};
  std::atomic<bool> expired_{false};
  std::thread watchdog_;
};

// The engine side of the message window: no variables, no waits, no links.
class QuietWindowOwner : public MessageWindowOwner {
 public:
  KTString variableValue(const KTString&) override { return KTString(); }
  bool skipWithoutDrawing() const override { return false; }
  int32_t waitClick(int32_t) override { return 0; }
  int32_t waitTime(int32_t) override { return 0; }
  void setBold(bool) override {}
  void setItalic(bool) override {}
  const KTString& fontFace() const override { return face; }
  TextBox* mainMessageWindow() override { return main; }
  TextLink* createLink(const KTRect&, const KTString&, int32_t) override { return nullptr; }
  void removeWidget(int32_t) override {}
  void fadeScreen(int32_t, int32_t) override {}

  KTString face;
  TextBox* main = nullptr;
};

class FakeSound : public SoundControl {
 public:
  struct Effect {
    KTString name;
    int32_t flags = 0;
  };

  void init(EngineOwner*) override {}
  void shutdown() override {}
  void stopSe(int32_t) override {}
  void stopVoiceChannel() override {}
  bool skippableMovieRunning() override { return false; }

  void clear() override {
    bgmName.clear();
    for (Effect& e : effects) e = Effect();
    ++clears;
  }
  void resetVoiceEnd() override {}
  KTEvent* voiceEndEvent() override { return nullptr; }
  KTEvent* seEndEvent() override { return nullptr; }
  void playSystemSe(const char*) override {}
  void stopSystemSe() override {}
  bool playBgm(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
  bool playSe(int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
  bool playVoice(const char*, int32_t, int32_t) override { return false; }
  void stopVoice(int32_t) override {}
  bool playFileOnChannel(int32_t, const char*) override { return false; }
  void closeChannel(int32_t) override {}
  void fadeOutMusic(int32_t) override {}
  void bgmPosition(uint32_t& current, uint32_t& stop) override { current = stop = 0; }
  void restoreBgmVolume() override {}
  bool channelPosition(int32_t, int64_t&, int64_t&) override { return false; }
  void save(int32_t version, KTFile& file) override {
    SavedSoundBlock block;
    block.bgmName = bgmName;
    block.bgmLoop = bgmLoop;
    block.bgmFlags = bgmFlags;
    for (size_t i = 0; i < effects.size(); ++i) {
      block.seNames[i] = effects[i].name;
      block.seFlags[i] = effects[i].flags;
    }
    GameSound::writeBlock(block, version, file);
  }
  void applyBlock(const SavedSoundBlock& block) override {
    restarted.clear();
    bgmName = block.bgmName;
    bgmLoop = block.bgmLoop;
    bgmFlags = block.bgmFlags;
    for (size_t i = 0; i < effects.size(); ++i) effects[i] = Effect{block.seNames[i], block.seFlags[i]};
    if (!bgmName.isEmpty()) restarted.push_back(std::string(bgmName.view()));
    for (const Effect& e : effects) {
      if (!e.name.isEmpty()) restarted.push_back(std::string(e.name.view()));
    }
  }
  void loadSettings(KTFile& file) override {
    readInt32(file);
    stored.bgmOff = readInt32(file);
    stored.seOff = readInt32(file);
    stored.voiceOff = readInt32(file);
    stored.bgmVolume = readInt32(file);
    stored.voiceVolume = readInt32(file);
    readInt32(file);
    stored.seVolume = 100;
  }
  SoundSettings settings() const override { return stored; }
  void setBgmOff(bool off) override { stored.bgmOff = off; }
  void setSeOff(bool off) override { stored.seOff = off; }
  void setVoiceOff(bool off) override { stored.voiceOff = off; }
  void setBgmVolume(int32_t volume) override { stored.bgmVolume = volume; }
  void setVoiceVolume(int32_t volume) override { stored.voiceVolume = volume; }

  KTString bgmName;
  int32_t bgmLoop = 1;
  int32_t bgmFlags = 0;
  std::array<Effect, 4> effects;
  SoundSettings stored;
  std::vector<std::string> restarted;  // by the last block applied
  int clears = 0;

};

// Registers text choices as the choice tags do, without widgets.
class ChoosingGame : public Game {
 public:
  using Game::Game;
  void addChoice(const KTString& href, const KTString& text, const KTString& condition, const KTString& disable,
                 const KTString& clickSound, const KTString& hoverSound) override {
    if (choices().choiceCount >= choices().choiceItems.size()) return;
    ChoiceItem& item = choices().choiceItems[choices().choiceCount];
    item.href = href;
    item.text = text;
    item.condition = condition;
    item.disabled = platform::cp932::compareNoCase(disable.view(), "TRUE") == 0 ? 1 : 0;
    item.hoverSound = hoverSound;
    item.clickSound = clickSound;
    item.kind = ChoiceItem::kTextChoice;
    ++choices().choiceCount;
  }
  void removeItems(bool) override {}
};

// The compositor link, counting the timer's pauses not yet resumed.
class CountingCompositorLink : public ScreenCompositorLink {
 public:
  using ScreenCompositorLink::ScreenCompositorLink;
  void pauseTimer() override {
    ++timerPauses;
    ScreenCompositorLink::pauseTimer();
  }
  void resumeTimer() override {
    --timerPauses;
    ScreenCompositorLink::resumeTimer();
  }
  std::atomic<int> timerPauses{0};
};

// One game with its parts. The compositor draws into its back buffer only. The game's sound is
// the fake unless another is given; the screens are the caller's (null: none).
class SaveRig {
 public:
  explicit SaveRig(SoundControl* otherSound = nullptr, ScreenControl* screens = nullptr)
      : link(screen),
        windowLink(window,
                   [this](MessageWindow& w, const KTString& face) {
                     owner.main = &w;
                     w.setup(&screen, &owner, 60, 59, 40, 420, 720, 160, 20, 12, nullptr, 0, 0, 50);
                     w.backlogRecording = 1;
                     w.setFont(-1, face.text());
                   }),
        game(GameLinks{nullptr, &windowLink, nullptr, otherSound ? otherSound : &sound, &link, nullptr, nullptr,
                       screens}) {
    backBuffer.create(800, 600, 24);
    screen.start(nullptr, &backBuffer);
    game.createEvents();
    game.loadEvent.create(true, false);
    windowLink.setUp(game.profile().fontFace);
  }
  ~SaveRig() { screen.stop(); }

  DibSurface backBuffer;
  ScreenCompositor screen;
  CountingCompositorLink link;
  QuietWindowOwner owner;
  MessageWindow window;
  MessageWindowLink windowLink;
  FakeSound sound;
  ChoosingGame game;
};

// The script every full state runs: a text, two choices' worth of tags and more text.
inline const char kScript[] = "hello<P>\rsecond page<P>\r<WIPE>\rlast<P>\r";

// A state that uses every block: a script part-read, two text choices registered, locals and
// globals, the stage with layers and bust-ups, a message window with text, music and a looping
// effect, the read flags of another script, seen pictures and voice classes.
inline void fillFullState(Game& game, MessageWindow& window, FakeSound& sound) {
  ScriptFile& script = game.scriptHolder().script();
  script.load(KTString("Script\\main.txt", -1));
  int32_t code = 0;
  game.scriptHolder().nextToken(code);
  game.variables().readFlagRegistry()[KTString("Script\\other.txt", -1)] = {1, 0, 1};

  game.addChoice(sj("#left"), sj("左へ行く"), KTString(), KTString(), KTString("push", -1), KTString("on", -1));
  game.addChoice(sj("#right"), sj("右へ"), KTString(), KTString("TRUE", -1), KTString(), KTString());

  game.variable(KTString("date", -1), false).setValue(sj("春の日"));
  game.variable(KTString("count", -1), false).setValue(KTString("12", -1));
  game.variable(KTString("cleared", -1), true).setValue(KTString("1", -1));

  game.setBackgroundParams(KTString("bg01", -1), 10, -20, 150, 1, 2);
  game.setBustup(KTString("girl", -1), KTString("body", -1), KTString("smile", -1), KTString(), KTString("ON", -1),
                 KTString(), 300, 0, 100, 0, 0);
  game.stage().pictureLayers()[1].setup(80, KTString("glass", -1), 70, 1, 5, 6);
  game.markGraphicSeen(KTString("CG\\bg01.*", -1));
  game.markGraphicSeen(KTString("CG\\ev02.*", -1));

  window.appendText(sj("hello"), false);
  game.profile().fontFace = sj("ＭＳ ゴシック");
  game.setDiscName(KTString("disc2", -1));
  game.messageBoxState().currentBox = 3;
  game.autoMode = 1;
  game.profile().voiceClasses = {{KTString("girl", -1), 1}, {KTString("boy", -1), 0}};
  sound.bgmName = KTString("bgm01", -1);
  sound.bgmLoop = 1;
  sound.bgmFlags = 0x80;
  sound.effects[2] = {KTString("rain", -1), 0x10};
  sound.stored = SoundSettings{1, 0, 1, 40, 90, 100};
}

}  // namespace save_test
