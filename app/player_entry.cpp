#include "app/player_entry.h"

#include <cstdio>
#include <memory>
#include <string>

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

// The program's last word when it ends on a fault: one line on standard error, the fault's
// lines joined (an error box's heading left out). False when no fault was noted.
bool printEndingFault() {
  const KTString fault = takeEndingFault();
  if (fault.isEmpty()) return false;
  std::string line = platform::cp932::toUtf8(fault.view());
  const std::string box = platform::cp932::toUtf8(errorBoxText(0, "").view());
  const std::string heading = box.substr(0, box.find('\n') + 1);
  if (line.compare(0, heading.size(), heading) == 0) line.erase(0, heading.size());
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "player: %s\n", line.c_str());
  return true;
}

int32_t runPlayer(int32_t showCommand) {
  // The dialogs' templates.
  resources::installPlayerResources();
  KTString name(kDefaultName, -1);
  KTString title(kDefaultTitle, -1);
  // The file layer asks about a game.ini it cannot open; its Abort ends the program here.
  readIniString(kSettingsSection, "Name", name, "game.ini");
  readIniString(kSettingsSection, "title", title, "game.ini");

  // One instance per Name: only an event that exists already means that another one runs.
  std::shared_ptr<platform::Event> instance = platform::createEvent(true, true, name.text());
  if (!instance) {
    showEndingErrorBox(nullptr, errorBoxText(static_cast<uint32_t>(platform::lastError()), "Event"));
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
  return 0;
}

}  // namespace

int32_t playerMain(int32_t showCommand) {
  int32_t exitCode = 0;
  try {
    exitCode = runPlayer(showCommand);
  } catch (const KTErrorException& e) {
    showEndingErrorBox(nullptr, errorBoxText(e));
    exitCode = -1;
  } catch (const exitException& e) {
    exitCode = e.code();
  } catch (...) {
  }
  // A game that could not start, or that ended on a fault, ends the program with an error code.
  if (printEndingFault() && exitCode == 0) exitCode = -1;
  return exitCode;
}
