// The settings dialog driven page by page as a user would, through the scripted responder, on
// a game with its real message windows, compositor and sound front end (heard through the
// capture backend): what each control changes and when, what the registry holds afterwards, the
// voice test, the version page and its link, and the pictures of the four pages.
//
// The golden pictures (screens/testdata/golden/settings_*.png) are this player's own output, kept
// only to see change; what the pages must show is checked beside them control by control.
#include "screens/settings_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/game.h"
#include "core/game_parts.h"
#include "core/game_sound_link.h"
#include "core/registry_settings.h"
#include "core/screen_compositor_link.h"
#include "core/testing/game_test_support.h"
#include "foundation/kt_error_box.h"
#include "foundation/testing/settings_test_support.h"
#include "graphics/screen_compositor.h"
#include "graphics/testing/golden_picture.h"
#include "media/testing/sound_test_support.h"
#include "platform/registry/registry.h"
#include "platform/testing/fixed_system_info.h"
#include "platform/testing/scoped_system_info.h"
#include "platform/testing/scoped_test_platform.h"
#include "platform/testing/scoped_test_registry.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/text/cp932.h"
#include "resources/program_resources.h"
#include "screens/screen_link.h"
#include "ui/cpu_info.h"

namespace {

using namespace platform;

std::string sj(std::string_view utf8) { return cp932::fromUtf8(utf8); }

// What the game window was asked to open.
std::vector<std::string> gAddresses;

intptr_t gameWindowProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == kMessageEngineRequest && wp == kRequestWebAddress) {
    gAddresses.emplace_back(reinterpret_cast<const char*>(lp));
    return 0;
  }
  return defWindowProc(w, m, wp, lp);
}

// Every setting the dialog may change, put back after each test.
struct KeptSettings {
  ScopedSetting s[20] = {
      ScopedSetting(GameSettings::MMXUsed),        ScopedSetting(GameSettings::FullScreen),
      ScopedSetting(GameSettings::SkipEffect),     ScopedSetting(GameSettings::SkipHold),
      ScopedSetting(GameSettings::SkipMessage),    ScopedSetting(GameSettings::SkipMode),
      ScopedSetting(GameSettings::shading),        ScopedSetting(GameSettings::EditComment),
      ScopedSetting(GameSettings::MovieMode),      ScopedSetting(GameSettings::MovieSkip),
      ScopedSetting(GameSettings::Antialiasing),   ScopedSetting(GameSettings::BackgroundTrans),
      ScopedSetting(GameSettings::MessageEffect),  ScopedSetting(GameSettings::AutoHitret),
      ScopedSetting(GameSettings::HitretWait),     ScopedSetting(GameSettings::VoiceSync),
      ScopedSetting(GameSettings::MessageSpeed),   ScopedSetting(GameSettings::TimeOut),
      ScopedSetting(debugMode),                    ScopedSetting(skipFileOpenErrors)};
};

class SettingsDialogTest : public ScriptFolderTest {
 protected:
  void SetUp() override {
    runFolder_ = std::filesystem::current_path();
    ScriptFolderTest::SetUp();
    // One processor per run: without MMX, so opening the dialog changes MMXUsed.
    machine.setProcessor("GenuineIntel", 6, 8, 3, false, 800);
    machine.name = "TestOS 1.0 (x86_64)";
    machine.memory = {512ull << 20, 200ull << 20};
    machine.display = {1280, 1024, 24, 60};
    machine.disk = {3ull << 30, 10ull << 30};
    resources::installPlayerResources();
    registerClass({"SettingsGame", 0, gameWindowProc, 0x404040});
    CreateWindowParams p;
    p.className = "SettingsGame";
    p.style = WS_POPUP | WS_VISIBLE;
    p.width = 800;
    p.height = 600;
    window = createWindow(p);
    mainWindowHandle = window;
    gAddresses.clear();
    backBuffer.create(800, 600, 24);
    screen.start(nullptr, &backBuffer);
    parts.bind(game);
    game.createEvents();
    game.profile().name.assign("demo");
    debug.libraryLoaded = false;
    game.profile().voiceClasses = {{kt(sj("ヒロイン")), 1}, {kt(sj("友人")), 0}};
    TextBoxStyle& box = game.profile().boxStyles[0];
    box.BoxLeft = 40;
    box.Boxtop = 410;
    box.BoxWidth = 720;
    box.BoxHeight = 170;
    box.MarginWidth = 28;
    box.MarginHeight = 14;
    sound.init(window);
    game.resetTextWindows();
  }
  void TearDown() override {
    sound.manager().shutdown();
    screen.stop();
    mainWindowHandle = nullptr;
    destroyWindow(window);
    unregisterClass("SettingsGame");
    setModuleResources(nullptr);
    ScriptFolderTest::TearDown();
  }

  // Runs the dialog with the script as the user; the script gets the sheet and the dialog.
  void open(const std::function<void(DialogDriver&, SettingsDialog&)>& script) {
    ScriptedDialogs dialogs;
    SettingsDialog dialog;
    dialogs.onDialog(SettingsDialog::kSheetTemplate, [&](DialogDriver& d) { script(d, dialog); });
    dialog.run(&game.settingsOwner());
    EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{SettingsDialog::kSheetTemplate});
  }

  static WindowHandle page(SettingsDialog& dialog) { return dialog.pageRecord.window; }
  static bool checkedOn(SettingsDialog& dialog, intptr_t id) { return isDlgButtonChecked(page(dialog), id) == BST_CHECKED; }
  static bool shownOn(SettingsDialog& dialog, intptr_t id) { return isWindowVisible(getDlgItem(page(dialog), id)); }
  static bool enabledOn(SettingsDialog& dialog, intptr_t id) { return isWindowEnabled(getDlgItem(page(dialog), id)); }

  std::optional<uint32_t> stored(const char* name) {
    RegistryKey key;
    if (RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\demo", key) != 0) return std::nullopt;
    uint32_t value = 0, size = 4;
    if (key.queryValue(name, nullptr, &value, &size) != 0) return std::nullopt;
    return value;
  }

  std::filesystem::path runFolder_;
  KeptSettings kept;
  ScopedTestPlatform platform{ScopedTestPlatform::Time::Real};
  FixedSystemInfo machine;
  ScopedSystemInfo installed{machine};
  WindowHandle window;
  DibSurface backBuffer;
  ScreenCompositor screen;
  GameParts parts{screen};
  CallLog log;
  RecordingDebug debug{log};
  GameSound sound;
  GameSoundLink soundLink{sound};
  Game game{parts.links(&soundLink, &debug)};
};

TEST_F(SettingsDialogTest, TheBasicPageIsReadBackWhenLeftAndTheRegistryThenHoldsIt) {
  GameSettings::SkipHold = 0;
  GameSettings::FullScreen = 1;
  GameSettings::MovieMode = 1;
  GameSettings::MMXUsed = 1;
  open([&](DialogDriver& d, SettingsDialog& s) {
    // The boxes show the settings; the processor has no MMX, and the debugging switches are
    // hidden without the debugging library.
    EXPECT_TRUE(checkedOn(s, 1011));
    EXPECT_FALSE(checkedOn(s, 1013));
    EXPECT_TRUE(checkedOn(s, 1017));
    EXPECT_FALSE(checkedOn(s, 1010));
    EXPECT_FALSE(shownOn(s, 1010));
    EXPECT_FALSE(shownOn(s, 1019));
    EXPECT_FALSE(shownOn(s, 1090));
    d.press(1011);
    d.press(1013);
    d.press(1018);
    // Nothing changes until the page is left.
    EXPECT_EQ(GameSettings::SkipHold, 0);
    EXPECT_EQ(GameSettings::MovieMode, 1);
    EXPECT_FALSE(stored("SkipHold"));
    d.selectTab(1005, 1);
    EXPECT_EQ(GameSettings::FullScreen, 0);
    EXPECT_EQ(GameSettings::SkipHold, 1);
    EXPECT_EQ(GameSettings::MovieMode, 2);
    EXPECT_EQ(GameSettings::MMXUsed, 0);
    EXPECT_EQ(stored("SkipHold"), 1u);
    EXPECT_EQ(stored("MovieMode"), 2u);
    EXPECT_EQ(stored("MMXUsed"), 0u);
    // Coming back shows the values as they now are.
    d.selectTab(1005, 0);
    EXPECT_TRUE(checkedOn(s, 1013));
    EXPECT_TRUE(checkedOn(s, 1018));
    d.key(VK_ESCAPE);
  });
  EXPECT_TRUE(platform.boxes().requests().empty());
}

// Every check box and slider of the three settings pages, one dialog run each: the value it
// changes moves at the moment it should (at once, or when its page is left by a tab or by
// closing), the registry follows only when a page is left, and one change costs one write of
// the registry however the page is left.
TEST_F(SettingsDialogTest, EachControlChangesItsValueWhenItShouldAndIsStoredInOneWrite) {
  debug.libraryLoaded = true;  // the two debugging switches are shown
  struct Value {
    std::function<int32_t()> get;
    std::function<void(int32_t)> set;
  };
  auto global = [](std::atomic<int32_t>& v) { return Value{[&v] { return v.load(); }, [&v](int32_t x) { v = x; }}; };
  auto voiceClass = [this](size_t i) {
    return Value{[this, i] { return game.profile().voiceClasses[i].value; },
                 [this, i](int32_t x) { game.profile().voiceClasses[i].value = x; }};
  };
  const Value bgmOff{[this] { return int32_t{sound.bgmOff()}; }, [this](int32_t x) { sound.setBgmOff(x != 0); }};
  const Value seOff{[this] { return int32_t{sound.seOff()}; }, [this](int32_t x) { sound.setSeOff(x != 0); }};
  const Value voiceOff{[this] { return int32_t{sound.voiceOff()}; }, [this](int32_t x) { sound.setVoiceOff(x != 0); }};
  const Value bgmVolume{[this] { return sound.bgmVolume(); }, [this](int32_t x) { sound.setBgmVolume(x); }};
  const Value voiceVolume{[this] { return sound.voiceVolume(); }, [this](int32_t x) { sound.setVoiceVolume(x); }};
  enum When { AtOnce, LeftByTab, LeftByClose };
  struct Case {
    int32_t page;
    intptr_t id;
    int32_t slideTo;  // -1: the control is clicked
    When when;
    Value value;
    int32_t before, after;
    const char* stored;  // its registry value; null for what the registry does not hold
  } cases[] = {
      {0, 1011, -1, LeftByTab, global(GameSettings::FullScreen), 0, 1, "FullScreen"},
      {0, 1012, -1, LeftByClose, global(GameSettings::SkipEffect), 0, 1, "SkipEffect"},
      {0, 1013, -1, LeftByTab, global(GameSettings::SkipHold), 1, 0, "SkipHold"},
      {0, 1014, -1, LeftByClose, global(GameSettings::SkipMessage), 0, 1, "SkipMessage"},
      {0, 1092, -1, LeftByTab, global(GameSettings::SkipMode), 0, 1, "SkipMode"},
      {0, 1081, -1, LeftByClose, global(GameSettings::shading), 1, 0, "shading"},
      {0, 1087, -1, LeftByTab, global(GameSettings::EditComment), 1, 0, "EditComment"},
      {0, 1018, -1, LeftByClose, global(GameSettings::MovieMode), 1, 2, "MovieMode"},
      {0, 1017, -1, LeftByTab, global(GameSettings::MovieMode), 2, 1, "MovieMode"},
      {0, 1082, -1, LeftByClose, global(GameSettings::MovieSkip), 0, 1, "MovieSkip"},
      {0, 1019, -1, AtOnce, global(skipFileOpenErrors), 1, 0, nullptr},
      {0, 1090, -1, AtOnce, global(debugMode), 0, 1, nullptr},
      {1, 1020, -1, AtOnce, global(GameSettings::Antialiasing), 1, 0, "Antialiasing"},
      {1, 1021, -1, AtOnce, global(GameSettings::BackgroundTrans), 1, 0, "BackgroundTrans"},
      {1, 1089, -1, AtOnce, global(GameSettings::MessageEffect), 0, 1, "MessageEffect"},
      {1, 1091, -1, AtOnce, global(game.autoMode), 0, 1, nullptr},
      {1, 1022, -1, AtOnce, global(GameSettings::AutoHitret), 1, 0, "AutoHitret"},
      {1, 1023, -1, AtOnce, global(GameSettings::VoiceSync), 0, 1, "VoiceSync"},
      {1, 1024, -1, AtOnce, global(GameSettings::HitretWait), 0, 1, "HitretWait"},
      {1, 1025, 7, AtOnce, global(GameSettings::MessageSpeed), 3, 7, "MessageSpeed"},
      {1, 1026, 150, AtOnce, global(GameSettings::TimeOut), 20, 150, "TimeOut"},
      {2, 1040, -1, AtOnce, bgmOff, 0, 1, nullptr},
      {2, 1041, -1, AtOnce, seOff, 0, 1, nullptr},
      {2, 1042, -1, AtOnce, voiceOff, 0, 1, nullptr},
      {2, 1043, 35, AtOnce, bgmVolume, 60, 35, nullptr},
      {2, 1044, 40, AtOnce, voiceVolume, 100, 40, nullptr},
      {2, 1051, -1, LeftByTab, voiceClass(0), 1, 0, nullptr},
      {2, 1052, -1, LeftByClose, voiceClass(1), 0, 1, nullptr},
  };
  const std::pair<const char*, std::atomic<int32_t>*> registryValues[] = {
      {"MMXUsed", &GameSettings::MMXUsed},           {"FullScreen", &GameSettings::FullScreen},
      {"SkipEffect", &GameSettings::SkipEffect},     {"SkipHold", &GameSettings::SkipHold},
      {"SkipMessage", &GameSettings::SkipMessage},   {"SkipMode", &GameSettings::SkipMode},
      {"shading", &GameSettings::shading},           {"EditComment", &GameSettings::EditComment},
      {"MovieMode", &GameSettings::MovieMode},       {"MovieSkip", &GameSettings::MovieSkip},
      {"Antialiasing", &GameSettings::Antialiasing}, {"BackgroundTrans", &GameSettings::BackgroundTrans},
      {"MessageEffect", &GameSettings::MessageEffect}, {"AutoHitret", &GameSettings::AutoHitret},
      {"HitretWait", &GameSettings::HitretWait},     {"VoiceSync", &GameSettings::VoiceSync},
      {"MessageSpeed", &GameSettings::MessageSpeed}, {"TimeOut", &GameSettings::TimeOut},
  };
  int writes = 0;
  installRegistryWriteHook([&](const std::filesystem::path&) { ++writes; });
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.id);
    // The same start for every control (the processor has no MMX; the advance speed is enabled
    // and the automatic mode off, so no coupling reaches the registry), stored as a game that
    // ran before would have it.
    for (const auto& [name, value] : registryValues) *value = 0;
    GameSettings::MovieMode = 1;
    GameSettings::AutoHitret = 1;
    GameSettings::TimeOut = 20;
    game.autoMode = 0;
    debugMode = 0;
    skipFileOpenErrors = 0;
    for (const Value& v : {bgmOff, seOff, voiceOff}) v.set(0);
    bgmVolume.set(60);
    voiceVolume.set(100);
    game.profile().voiceClasses[0].value = 1;
    game.profile().voiceClasses[1].value = 0;
    c.value.set(c.before);
    ASSERT_TRUE(saveSettings(KTString(kSettingsKeyPrefix, -1), game.profile().name)) << what;
    writes = 0;

    open([&](DialogDriver& d, SettingsDialog&) {
      if (c.page != 0) d.selectTab(1005, c.page);
      if (c.slideTo < 0) {
        d.press(c.id);
      } else {
        d.slide(c.id, c.slideTo);
      }
      EXPECT_EQ(c.value.get(), c.when == AtOnce ? c.after : c.before) << what;
      if (c.stored) {
        EXPECT_EQ(stored(c.stored), static_cast<uint32_t>(c.before)) << what << ": stored before its page is left";
      }
      if (c.when == LeftByTab) {
        d.selectTab(1005, c.page == 0 ? 1 : 0);
        EXPECT_EQ(c.value.get(), c.after) << what;
        if (c.stored) {
          EXPECT_EQ(stored(c.stored), static_cast<uint32_t>(c.after)) << what;
        }
      }
      d.press(2);  // "閉じる(&C)"
    });
    EXPECT_EQ(c.value.get(), c.after) << what;
    if (c.stored) {
      EXPECT_EQ(stored(c.stored), static_cast<uint32_t>(c.after)) << what;
    }
    EXPECT_EQ(writes, c.stored ? 1 : 0) << what;
    for (const auto& [name, value] : registryValues) {
      EXPECT_EQ(stored(name), static_cast<uint32_t>(value->load())) << what << ": " << name;
    }
  }

  // Several changes on one page, closed from that page: still one write, which holds them all.
  const std::pair<int32_t, std::vector<intptr_t>> pages[] = {{0, {1011, 1013, 1014, 1087}}, {1, {1020, 1021, 1089}}};
  for (const auto& [pageIndex, ids] : pages) {
    writes = 0;
    open([&](DialogDriver& d, SettingsDialog&) {
      if (pageIndex != 0) d.selectTab(1005, pageIndex);
      for (intptr_t id : ids) d.press(id);
      d.press(2);
    });
    EXPECT_EQ(writes, 1) << "page " << pageIndex;
    for (const auto& [name, value] : registryValues) {
      EXPECT_EQ(stored(name), static_cast<uint32_t>(value->load())) << "page " << pageIndex << ": " << name;
    }
  }
  installRegistryWriteHook(nullptr);
  EXPECT_TRUE(platform.boxes().requests().empty());
}

TEST_F(SettingsDialogTest, WithTheDebuggingLibraryItsSwitchesShowAndActAtOnce) {
  debug.libraryLoaded = true;
  debugMode = 0;
  skipFileOpenErrors = 1;
  open([&](DialogDriver& d, SettingsDialog& s) {
    EXPECT_TRUE(shownOn(s, 1019) && enabledOn(s, 1019));
    EXPECT_TRUE(shownOn(s, 1090) && enabledOn(s, 1090));
    EXPECT_TRUE(checkedOn(s, 1019));
    d.press(1090);
    d.press(1019);
    EXPECT_EQ(debugMode, 1);
    EXPECT_EQ(skipFileOpenErrors, 0);
    d.key(VK_ESCAPE);
  });
  // Neither is a registry setting.
  EXPECT_FALSE(stored("debugMode"));
}

TEST_F(SettingsDialogTest, TheTextPageActsAtOnceAndCouplesTheAutomaticAdvance) {
  struct Case {
    int32_t hitret, voiceSync, autoMode;
    intptr_t pressed;
    int32_t hitretAfter, voiceSyncAfter, autoModeAfter;
  } cases[] = {
      {0, 0, 0, 1022, 1, 0, 1},  // AutoHitret on turns the mode on
      {1, 0, 1, 1022, 0, 0, 0},  // off, without VoiceSync: the mode goes off
      {1, 1, 1, 1022, 0, 1, 1},  // off, with VoiceSync: the mode stays
      {0, 0, 0, 1023, 0, 1, 1},  // VoiceSync on turns the mode on
      {0, 1, 1, 1023, 0, 0, 0},
      {1, 1, 1, 1023, 1, 0, 1},
      {0, 0, 0, 1091, 1, 0, 1},  // the mode on turns AutoHitret on
      {1, 0, 1, 1091, 1, 0, 0},  // the mode off leaves AutoHitret
  };
  for (const Case& c : cases) {
    GameSettings::AutoHitret = c.hitret;
    GameSettings::VoiceSync = c.voiceSync;
    game.autoMode = c.autoMode;
    const std::string what = std::to_string(c.pressed) + " from " + std::to_string(c.hitret) +
                             std::to_string(c.voiceSync) + std::to_string(c.autoMode);
    open([&](DialogDriver& d, SettingsDialog& s) {
      d.selectTab(1005, 1);
      EXPECT_EQ(enabledOn(s, 1026), c.hitret != 0) << what;
      d.press(c.pressed);
      EXPECT_EQ(GameSettings::AutoHitret, c.hitretAfter) << what;
      EXPECT_EQ(GameSettings::VoiceSync, c.voiceSyncAfter) << what;
      EXPECT_EQ(game.autoMode, c.autoModeAfter) << what;
      EXPECT_EQ(checkedOn(s, 1091), c.autoModeAfter != 0) << what;
      EXPECT_EQ(checkedOn(s, 1022), c.hitretAfter != 0) << what;
      for (intptr_t id : {1026, 1027, 1028, 1029}) EXPECT_EQ(enabledOn(s, id), c.hitretAfter != 0) << what << " " << id;
      d.key(VK_ESCAPE);
    });
  }
}

TEST_F(SettingsDialogTest, TheTextPagesTogglesAndSlidersChangeTheirSettingsAtOnce) {
  GameSettings::Antialiasing = 1;
  GameSettings::BackgroundTrans = 1;
  GameSettings::MessageEffect = 0;
  GameSettings::HitretWait = 0;
  GameSettings::MessageSpeed = 3;
  GameSettings::AutoHitret = 0;
  GameSettings::TimeOut = 20;
  open([&](DialogDriver& d, SettingsDialog& s) {
    d.selectTab(1005, 1);
    EXPECT_TRUE(shownOn(s, 1023));  // the game has voice classes
    EXPECT_TRUE(shownOn(s, 1024));
    for (intptr_t id : {1020, 1021, 1089, 1024}) d.press(id);
    EXPECT_EQ(GameSettings::Antialiasing, 0);
    EXPECT_EQ(GameSettings::BackgroundTrans, 0);
    EXPECT_EQ(GameSettings::MessageEffect, 1);
    EXPECT_EQ(GameSettings::HitretWait, 1);
    EXPECT_EQ(sendDlgItemMessage(page(s), 1025, TBM_GETPOS, 0, 0), 3);
    d.slide(1025, 7);
    EXPECT_EQ(GameSettings::MessageSpeed, 7);
    // A line and a page step as the keys give them: the setting follows the thumb.
    d.scroll(1025, SB_LINEDOWN);
    EXPECT_EQ(GameSettings::MessageSpeed, 8);
    d.scroll(1025, SB_PAGEDOWN);
    EXPECT_EQ(GameSettings::MessageSpeed, 18);
    d.scroll(1025, SB_PAGEDOWN);
    EXPECT_EQ(GameSettings::MessageSpeed, 20);
    EXPECT_EQ(sendDlgItemMessage(page(s), 1025, TBM_GETPOS, 0, 0), 20);
    // The advance speed is disabled while AutoHitret is off.
    d.slide(1026, 150);
    EXPECT_EQ(GameSettings::TimeOut, 20);
    d.press(1022);
    d.slide(1026, 150);
    EXPECT_EQ(GameSettings::TimeOut, 150);
    d.key(VK_ESCAPE);
  });
  EXPECT_EQ(stored("MessageSpeed"), 20u);
  EXPECT_EQ(stored("TimeOut"), 150u);
  EXPECT_EQ(stored("Antialiasing"), 0u);
}

TEST_F(SettingsDialogTest, TheSoundPageSwitchesTheGamesSoundAndTestsAVoice) {
  std::filesystem::create_directories("VOICE");
  write("VOICE/v01.wav", soundtest::wave(soundtest::ramp(3000)));
  game.profile().testVoices = {KTString("v01", -1)};
  open([&](DialogDriver& d, SettingsDialog& s) {
    d.selectTab(1005, 2);
    EXPECT_TRUE(checkedOn(s, 1040));
    EXPECT_TRUE(checkedOn(s, 1042));
    EXPECT_EQ(sendDlgItemMessage(page(s), 1043, TBM_GETPOS, 0, 0), 60);
    d.press(1040);
    EXPECT_TRUE(sound.bgmOff());
    d.press(1040);
    EXPECT_FALSE(sound.bgmOff());
    d.press(1041);
    EXPECT_TRUE(sound.seOff());
    d.press(1042);
    EXPECT_TRUE(sound.voiceOff());
    d.press(1042);
    d.slide(1043, 35);
    EXPECT_EQ(sound.bgmVolume(), 35);
    // The voice volume is the game's and the test's.
    d.slide(1044, 40);
    EXPECT_EQ(sound.voiceVolume(), 40);
    EXPECT_EQ(s.testSound.voiceVolume(), 40);

    // One box per voice class, named and checked by its flag; read back when the page is left.
    EXPECT_EQ(getDlgItemText(page(s), 1051, 100), sj("ヒロイン"));
    EXPECT_EQ(getDlgItemText(page(s), 1052, 100), sj("友人"));
    EXPECT_TRUE(checkedOn(s, 1051));
    EXPECT_FALSE(checkedOn(s, 1052));
    EXPECT_FALSE(shownOn(s, 1053));
    d.press(1051);
    d.press(1052);
    EXPECT_EQ(game.profile().voiceClasses[0].value, 1);

    // The test voice plays on the dialog's own sound, at the voice volume.
    d.press(1045);
    ASSERT_TRUE(soundtest::pullUntil(platform.audio(), s.testSound.manager().voiceEndEvent()));
    int peak = 0;
    for (int16_t v : platform.audio().samples()) peak = std::max(peak, std::abs(int(v)));
    EXPECT_NEAR(peak, soundtest::scaled(20080, soundtest::curve(100, 40)), 1);
    EXPECT_FALSE(sound.manager().channel(GameSound::kFirstVoiceChannel + 9).hasStream());

    d.selectTab(1005, 0);
    EXPECT_EQ(game.profile().voiceClasses[0].value, 0);
    EXPECT_EQ(game.profile().voiceClasses[1].value, 1);
    d.key(VK_ESCAPE);
  });
}

TEST_F(SettingsDialogTest, AGameWithoutVoiceClassesShowsNoVoiceControls) {
  game.profile().voiceClasses.clear();
  open([&](DialogDriver& d, SettingsDialog& s) {
    d.selectTab(1005, 1);
    EXPECT_FALSE(shownOn(s, 1023));
    EXPECT_FALSE(shownOn(s, 1024));
    d.selectTab(1005, 2);
    for (intptr_t id : {1042, 1044, 1045, 1046, 1047, 1048, 1050, 1051}) EXPECT_FALSE(shownOn(s, id)) << id;
    EXPECT_TRUE(shownOn(s, 1040));
    EXPECT_TRUE(shownOn(s, 1043));
    d.key(VK_ESCAPE);
  });
}

TEST_F(SettingsDialogTest, TheVersionPageShowsTheMachineAndItsLinkAsksTheGameWindow) {
  CpuInfo info;
  const KTString system = composeSystemText(info);
  open([&](DialogDriver& d, SettingsDialog& s) {
    d.selectTab(1005, 3);
    EXPECT_EQ(getDlgItemText(page(s), 1070, 4096), std::string(system.view()));
    EXPECT_NE(std::string(system.view()).find("GenuineIntel Family 6 Model 8 Stepping 3 800MHz\r\n"), std::string::npos);
    // The version record this test program is stamped with, as the programs are.
    EXPECT_EQ(getDlgItemText(page(s), 1088, 100), "version " KT_STAMPED_VERSION);
    const WindowHandle link = getDlgItem(page(s), 1072);
    EXPECT_EQ(getWindowLong(link, GWLP_WNDPROC), reinterpret_cast<intptr_t>(SettingsDialog::hyperlinkWndProc));
    EXPECT_EQ(s.linkFont.logFont.underline, 1);
    // The pointer over it shows the hand.
    sendMessage(link, WM_SETCURSOR, static_cast<uintptr_t>(link.value()), makeLParam(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(setCursor(IDC_ARROW), IDC_HAND);
    d.press(1072);
    EXPECT_EQ(gAddresses, std::vector<std::string>{"http://www.example.com/"});
    // Leaving the page gives the control its own procedure back.
    d.selectTab(1005, 0);
    EXPECT_EQ(s.linkProcedure, nullptr);
    d.key(VK_ESCAPE);
  });
}

TEST_F(SettingsDialogTest, ClosingKeepsTheChangesAndAFailedWriteIsToldOnce) {
  GameSettings::SkipEffect = 0;
  open([&](DialogDriver& d, SettingsDialog&) {
    d.press(1012);
    d.press(2);  // "閉じる(&C)"
  });
  EXPECT_EQ(GameSettings::SkipEffect, 1);
  EXPECT_EQ(stored("SkipEffect"), 1u);
  EXPECT_TRUE(platform.boxes().requests().empty());

  // A registry that cannot be written: its folder is a file.
  const std::filesystem::path blocked = platform.registry().path() / "blocked";
  write(blocked.string(), "");
  setenv("VNPLAYER_REGISTRY_DIR", blocked.c_str(), 1);
  reloadRegistry();
  open([&](DialogDriver& d, SettingsDialog&) {
    d.press(1012);
    d.selectTab(1005, 1);  // left: written
    d.selectTab(1005, 2);  // left: written
    d.close();             // left: written
  });
  setenv("VNPLAYER_REGISTRY_DIR", platform.registry().path().c_str(), 1);
  reloadRegistry();
  EXPECT_EQ(GameSettings::SkipEffect, 0);
  ASSERT_EQ(platform.boxes().requests().size(), 1u);
  EXPECT_EQ(platform.boxes().requests()[0].text, sj("設定を保存できませんでした。"));
}

TEST_F(SettingsDialogTest, ClosingRedrawsTheMessageTextAtOnceWithTheNewSettings) {
  GameSettings::MessageSpeed = 0;
  GameSettings::Antialiasing = 1;
  GameSettings::BackgroundTrans = 1;
  using Frame = std::vector<uint8_t>;
  auto frameOf = [&] {
    KTScopedLock guard(screen.lock);
    Frame out;
    for (int32_t y = 0; y < 600; ++y) out.insert(out.end(), backBuffer.pixelAddress(0, y), backBuffer.pixelAddress(0, y) + 800 * 3);
    return out;
  };
  parts.mainWindow.appendText(kt(sj("設定のテスト")), true);
  parts.mainWindow.show(false);
  const Frame before = frameOf();
  open([&](DialogDriver& d, SettingsDialog&) {
    d.selectTab(1005, 1);
    d.slide(1025, 20);  // the slowest speed: the redraw still comes at once
    d.press(1020);      // anti-aliasing off
    d.press(1021);      // an opaque frame
    d.key(VK_ESCAPE);
  });
  const Frame after = frameOf();
  EXPECT_NE(before, after);
  SpriteFacts facts;
  ScreenCompositorLink link(screen);
  ASSERT_TRUE(link.spriteFacts(parts.mainWindow.frameLayer(), facts));
  EXPECT_EQ(facts.opacity, 100);

  // The same text drawn afresh with these settings is what the redraw showed.
  game.resetTextWindows();
  parts.mainWindow.appendText(kt(sj("設定のテスト")), true);
  parts.mainWindow.show(false);
  EXPECT_EQ(after, frameOf());
}

TEST_F(SettingsDialogTest, EachPageAsAPicture) {
  GameSettings::FullScreen = 1;
  GameSettings::MovieMode = 1;
  GameSettings::Antialiasing = 1;
  GameSettings::AutoHitret = 1;
  GameSettings::MessageSpeed = 5;
  GameSettings::TimeOut = 100;
  std::vector<FrameSnapshot> shots;
  open([&](DialogDriver& d, SettingsDialog&) {
    for (int32_t i = 0; i < SettingsDialog::kPages; ++i) {
      d.selectTab(1005, i);
      shots.push_back(d.screenshot());
    }
    d.key(VK_ESCAPE);
  });
  ASSERT_EQ(shots.size(), 4u);
  const char* source = std::getenv("KT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // The pictures of a mismatch go beside the test program, not into the game's folder.
  const std::filesystem::path game = std::filesystem::current_path();
  std::filesystem::current_path(runFolder_);
  for (size_t i = 0; i < shots.size(); ++i) {
    const std::string name = "settings_page_" + std::to_string(i);
    DibImage actual;
    golden::fromFrame(shots[i], actual);
    const std::string path = std::string(source) + "/testdata/golden/" + name + ".png";
    DibImage expected;
    if (!std::filesystem::exists(path) || !expected.load(path.c_str()) || expected.width() == 0) {
      std::filesystem::create_directories("golden-out");
      golden::writePicture(actual, "golden-out/" + name + ".new.png");
      ADD_FAILURE() << "no golden picture " << path << "; see golden-out/" << name << ".new.png";
      continue;
    }
    EXPECT_TRUE(golden::matches(name, actual, expected));
  }
  std::filesystem::current_path(game);
}

// The engine's way in: the engine and the compositor's timer wait while the dialog is open,
// and the display settings apply as it closes.
class ShowSettingsDialogTest : public GameFolderTest {
 protected:
  ShowSettingsDialogTest() : GameFolderTest(&screens) {}
  void SetUp() override {
    GameFolderTest::SetUp();
    resources::installPlayerResources();
    mainWindowHandle = window.handle();
    game.createEvents();
  }
  void TearDown() override {
    mainWindowHandle = nullptr;
    setModuleResources(nullptr);
    GameFolderTest::TearDown();
  }
  KeptSettings kept;
  ScopedTestRegistry registry;
  FixedSystemInfo machine;
  ScopedSystemInfo installed{machine};
  Window window;
  // Made before the game asks for it; it holds nothing.
  static inline ScreenLink screens;
};

TEST_F(ShowSettingsDialogTest, TheEngineAndTheTimerWaitAndTheScreenIsRedrawnAfter) {
  machine.setProcessor("GenuineIntel", 6, 8, 3, false, 800);
  for (int32_t translucent : {1, 0}) {
    GameSettings::BackgroundTrans = translucent;
    game.resume();
    ScriptedDialogs dialogs;
    bool runningMeanwhile = true;
    dialogs.onDialog(SettingsDialog::kSheetTemplate, [&](DialogDriver& d) {
      runningMeanwhile = game.runEvent.handle()->isSet();
      d.key(VK_ESCAPE);
    });
    log.clear();
    game.showSettingsDialog();
    EXPECT_FALSE(runningMeanwhile);
    EXPECT_TRUE(game.runEvent.handle()->isSet());
    std::vector<std::string> calls;
    for (const std::string& c : log.calls())
      if (c.rfind("sound.", 0) != 0) calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"screen.pauseTimer",
                                               "main.frameOpacity:" + std::to_string(translucent ? 50 : 100),
                                               "skip.redrawPage", "main.redrawPage", "screen.redraw",
                                               "screen.resumeTimer"}))
        << translucent;
  }
}

}  // namespace
