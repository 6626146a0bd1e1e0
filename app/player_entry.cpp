#include "app/player_entry.h"

#include <cstdio>
#include <memory>

#include "app/game_application_window.h"
#include "foundation/ini_reader.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "platform/error/last_error.h"
#include "platform/fonts/font.h"
#include "platform/sync/event.h"
#include "platform/text/cp932.h"
#include "resources/program_resources.h"
#include "ui/cpu_info.h"

namespace {

// "設定", "GAME", "タイトル".
const char kSettingsSection[] = "\x90\xdd\x92\xe8";
const char kDefaultName[] = "GAME";
const char kDefaultTitle[] = "\x83\x5e\x83\x43\x83\x67\x83\x8b";

}  // namespace

int32_t playerMain(int32_t showCommand) {
  // The dialogs' templates.
  resources::installPlayerResources();
  KTString name(kDefaultName, -1);
  KTString title(kDefaultTitle, -1);
  readIniString(kSettingsSection, "Name", name, "game.ini");
  readIniString(kSettingsSection, "title", title, "game.ini");

  // One instance per Name: only an event that exists already means that another one runs.
  std::shared_ptr<platform::Event> instance = platform::createEvent(true, true, name.text());
  if (!instance) {
    showErrorBox(nullptr, errorBoxText(static_cast<uint32_t>(platform::lastError()), "Event"));
    return -1;
  }
  if (platform::lastError() == platform::kErrorAlreadyExists) {
    const platform::WindowHandle running = platform::findWindow(KTGameApplicationWindow::kClassName, title.view());
    // Where its window cannot be brought forward (not found, or on no display that shows it),
    // the user is told why nothing opens.
    if (!running || !platform::setForegroundWindow(running)) {
      std::fprintf(stderr, "player: %s is running already\n", platform::cp932::toUtf8(title.view()).c_str());
    }
    return 0;
  }
  // The processor's half-second count and the reading of the font configuration run on threads
  // of their own from here: the count's early estimate, which the settings' defaults take, and
  // the configuration, which the message windows' fonts take, are then ready when asked for.
  startDetectCpu();
  platform::Font::prepare();

  int32_t exitCode = 0;
  try {
    auto window = std::make_unique<KTGameApplicationWindow>(showCommand);
    window->setTitle(title);
    window->registerWindowClass();
    if (window->createWindow() == 1) {
      const platform::WindowHandle handle = window->windowHandle();
      platform::showWindow(handle, showCommand);
      platform::updateWindow(handle);
      platform::setForegroundWindow(handle);
      platform::setFocus(handle);
      window->runMessageLoop();
    }
    window->destroy();
    window.reset();
  } catch (const KTErrorException& e) {
    showErrorBox(nullptr, errorBoxText(e));
    exitCode = -1;
  } catch (const exitException& e) {
    exitCode = e.code();
  } catch (...) {
  }
  return exitCode;
}
