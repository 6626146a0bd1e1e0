// The settings dialog driven page by page as a user would, through the scripted responder, on
// a game with its real message windows, compositor and sound front end (heard through the
// capture backend): what each control changes and when, what the registry holds afterwards, the
// voice test, the version page and its link, and the pictures of the four pages.
//
// The golden pictures (core/testdata/golden/settings_*.png) are this player's own output, kept
// only to see change; what the pages must show is checked beside them control by control.
#include "core/settings_dialog.h"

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
#include "core/game_test_support.h"
#include "core/screen_compositor_link.h"
#include "foundation/settings_test_support.h"
#include "graphics/golden_picture.h"
#include "graphics/screen_compositor.h"
#include "media/sound_test_support.h"
#include "platform/dialog/scripted_dialogs.h"
#include "platform/msgbox/scripted_message_boxes.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_test_registry.h"
#include "platform/sysinfo/fixed_system_info.h"
#include "platform/text/cp932.h"
#include "resources/program_resources.h"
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
    game.name.assign("demo");
    debug.libraryLoaded = false;
    game.voiceClasses = {{kt(sj("ヒロイン")), 1}, {kt(sj("友人")), 0}};
    TextBoxStyle& box = game.boxStyles[0];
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
    dialog.run(&game);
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
  ScopedTestRegistry registry;
  FixedSystemInfo machine;
  ScopedSystemInfo installed{machine};
  CaptureAudioBackend capture;
  ScriptedMessageBoxes boxes;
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
  EXPECT_TRUE(boxes.requests().empty());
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
  game.testVoices = {KTString("v01", -1)};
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
    EXPECT_EQ(game.voiceClasses[0].value, 1);

    // The test voice plays on the dialog's own sound, at the voice volume.
    d.press(1045);
    ASSERT_TRUE(soundtest::pullUntil(capture, s.testSound.manager().voiceEndEvent()));
    int peak = 0;
    for (int16_t v : capture.samples()) peak = std::max(peak, std::abs(int(v)));
    EXPECT_NEAR(peak, soundtest::scaled(20080, soundtest::curve(100, 40)), 1);
    EXPECT_FALSE(sound.manager().channel(GameSound::kFirstVoiceChannel + 9).hasStream());

    d.selectTab(1005, 0);
    EXPECT_EQ(game.voiceClasses[0].value, 0);
    EXPECT_EQ(game.voiceClasses[1].value, 1);
    d.key(VK_ESCAPE);
  });
}

TEST_F(SettingsDialogTest, AGameWithoutVoiceClassesShowsNoVoiceControls) {
  game.voiceClasses.clear();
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
    // This test program carries no version record: the template's text stays.
    EXPECT_EQ(getDlgItemText(page(s), 1088, 100), "version 1.00");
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
  EXPECT_TRUE(boxes.requests().empty());

  // A registry that cannot be written: its folder is a file.
  const std::filesystem::path blocked = registry.path() / "blocked";
  write(blocked.string(), "");
  setenv("VNPLAYER_REGISTRY_DIR", blocked.c_str(), 1);
  reloadRegistry();
  open([&](DialogDriver& d, SettingsDialog&) {
    d.press(1012);
    d.selectTab(1005, 1);  // left: written
    d.selectTab(1005, 2);  // left: written
    d.close();             // left: written
  });
  setenv("VNPLAYER_REGISTRY_DIR", registry.path().c_str(), 1);
  reloadRegistry();
  EXPECT_EQ(GameSettings::SkipEffect, 0);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, sj("設定を保存できませんでした。"));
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
