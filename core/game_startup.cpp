// The Game's start-up and shutdown.
#include <cstdio>

#include "core/game.h"
#include "core/registry_settings.h"
#include "core/startup_control.h"
#include "foundation/game_settings.h"
#include "foundation/ini_reader.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/files/drive_table.h"
#include "platform/msgbox/message_box.h"
#include "platform/window/window.h"
#include "ui/cpu_info.h"

namespace {

// "設定".
const char kSettingsSection[] = "\x90\xdd\x92\xe8";

// "SAVE\save.datを書き込めませんでした。"
const char kSystemDataNotWritten[] =
    "SAVE\\save.dat\x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

}  // namespace

// Runs once on the user-interface thread, after the window and its back buffer exist: the
// name and title, the data discs' archive folders, the processor and the settings, the display,
// the engine thread (waiting), the compositor, the debugging library, the layouts and voices of
// the game folder, "save.dat", the first script, the message windows, and then the engine runs.
// A failure on the way sets exitEvent and skips the rest.
void Game::initialize(EngineOwner* window, const KTString& gameName, const KTString& gameTitle) {
  try {
    profile_.name.assign(gameName);
    profile_.title.assign(gameTitle);
    skipFileOpenErrors = 1;
    endEvent_.create(true, false);
    endEvent_.reset();
    const platform::WindowHandle handle = window ? window->windowHandle() : nullptr;
    mainWindowHandle = handle;

    // The data path on every CD-ROM drive, from Z: down.
    KTString dataPath;
    readIniString(kSettingsSection, "DataPath", dataPath, "game.ini");
    for (int32_t d = findDrive(static_cast<uint32_t>(platform::DriveType::CdRom), -1); d >= 0;
         d = findDrive(static_cast<uint32_t>(platform::DriveType::CdRom), d)) {
      char folder[600];
      std::snprintf(folder, sizeof folder, "%c:\\%s", 'A' + d, dataPath.text());
      addSearchPath(folder);
    }

    // The measurement sets MMXUsed; the settings' defaults use its clock. Its half-second
    // count runs on while the window opens: the defaults need only the clock's side of their
    // thresholds, and the processor's description waits for the count where it is shown.
    startDetectCpu();
    GameSettings::MMXUsed = cpuHasMmx();
    loadSettings(KTString(kSettingsKeyPrefix, -1), profile_.name);

    displayDevice_.create();
    loadEvent.create(true, false);
    soundReadyEvent_.create(true, false);
    start(window);

    StartupControl* startup = links_.startup;
    if (startup) startup->startCompositor(handle, &displayDevice_);
    if (startup && startup->bindDebugLibrary(handle, this) && handle) platform::dragAcceptFiles(handle, true);

    KTString first;
    KTString menu;
    readIniString(kSettingsSection, "start", first, "game.ini");
    readIniString(kSettingsSection, "menu", menu, "game.ini");
    profile_.titleScript.assign(menu.isEmpty() ? first : menu);

    readTextBoxStyles("TEXTBOX.INI", profile_.boxStyles);
    {
      KTString align;
      KTFile file;
      if (file.open("ALIGN.INI", 0)) align.readAll(file);
      stage_.parseAlignments(align);
    }
    readChoiceBoxStyles("CHOICE.INI", profile_.choiceBoxStyles);
    {
      KTString ini;
      KTFile file;
      if (file.open("game.ini", 0)) ini.readAll(file);
      GameProfile::parseVoiceSections(ini, profile_.voiceClasses, profile_.testVoices);
    }

    // The engine thread sets the sound front end up first; the sound settings of "save.dat"
    // go into it.
    platform::Waitable* const ready[] = {soundReadyEvent_.handle(), thread.handle()};
    if (ready[1]) platform::waitForMultipleObjects(ready, platform::kInfinite);
    loadSystemData();

    if (!first.isEmpty()) jumpScript(first);
    resetTextWindows();
    resume();
  } catch (const KTErrorException& e) {
    // Not kept from the user: the start-up ends, and the box says why (an archive whose index
    // does not unpack names that archive).
    showEndingErrorBox(mainWindowHandle.load(), errorBoxText(e));
    exitEvent.create(true, false);
    exitEvent.set();
  } catch (const KTException&) {
    exitEvent.create(true, false);
    exitEvent.set();
  }
}

// Stops the engine thread, writes "save.dat" when a script is loaded and stops the compositor;
// once only.
void Game::shutdown() {
  if (profile_.name.isEmpty()) return;
  if (links_.compositor) links_.compositor->pauseTimer();
  exitEvent.set();
  stop();
  if (!scriptHolder_.script().name().isEmpty()) {
    // Told once; the program still ends, and the file written before stays whole.
    if (!saveSystemData()) {
      platform::messageBox(mainWindowHandle.load(), kSystemDataNotWritten, "",
                           platform::MB_OK | platform::MB_ICONEXCLAMATION | platform::MB_TOPMOST);
    }
    scriptHolder_.script().clear();
  }
  if (links_.widgets) links_.widgets->clearMembers();
  choices_.clearItems();
  choices_.choiceCount = 0;
  exitEvent.set();
  if (links_.startup) links_.startup->stopCompositor();
  displayDevice_.release();
  loadEvent.close();
  profile_.name.assign("");
}

// The engine clears the stage and starts over from the dropped script with a fade. Any thread.
void Game::requestScriptJump(const KTString& path) {
  droppedScript_.put(path);
  pendingLoadSlot_ = -1;
  loadEvent.set();
}
