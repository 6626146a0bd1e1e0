// The Game's start-up and shutdown, the layout files and the voice sections of "game.ini".
#include <cstdio>
#include <string>
#include <string_view>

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
#include "platform/text/cp932.h"
#include "platform/window/window.h"
#include "ui/cpu_info.h"

namespace {

// "設定", "音声", "テスト音声".
const char kSettingsSection[] = "\x90\xdd\x92\xe8";
const char kVoiceSection[] = "\x89\xb9\x90\xba";
const char kTestVoiceSection[] = "\x83\x65\x83\x58\x83\x67\x89\xb9\x90\xba";

// "SAVE\save.datを書き込めませんでした。"
const char kSystemDataNotWritten[] =
    "SAVE\\save.dat\x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

using platform::cp932::isLeadByte;

size_t charLength(std::string_view text, size_t i) {
  return isLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Calls line(text) for every non-empty line of the wanted section that is no comment: lines
// before the first header count as the section's, a header of another section jumps to the
// next "[" of the text, and a section named twice is read twice.
template <typename LineFn>
void forEachSectionLine(std::string_view text, const char* section, LineFn line) {
  size_t p = 0;
  while (p < text.size()) {
    size_t end = p;
    while (end < text.size() && !isLineBreak(text[end])) end += charLength(text, end);
    if (end > text.size()) end = text.size();
    const std::string_view current = text.substr(p, end - p);
    size_t next = end;
    while (next < text.size() && isLineBreak(text[next])) ++next;
    if (current.empty()) {
      p = next;
      continue;
    }
    if (current[0] == '[') {
      const std::string_view name = current.size() >= 2 ? current.substr(1, current.size() - 2) : std::string_view{};
      if (platform::cp932::compareNoCase(name, section) != 0) {
        const size_t bracket = text.find('[', p + 1);
        p = bracket == std::string_view::npos ? text.size() : bracket;
        continue;
      }
    } else if (current[0] != '\'') {
      line(current);
    }
    p = next;
  }
}

// The voice line's escapes: "\n" and "\t" become a line feed and a TAB, "\0" goes.
std::string unescapeVoiceLine(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    const size_t len = charLength(line, i);
    if (len == 1 && line[i] == '\\' && i + 1 < line.size()) {
      const char c = line[i + 1];
      if (c == 'n' || c == 't' || c == '0') {
        if (c != '0') out += c == 'n' ? '\n' : '\t';
        i += 2;
        continue;
      }
    }
    out.append(line.substr(i, len));
    i += len;
  }
  return out;
}

bool isVoiceSeparator(char c) { return c == '\t' || c == '=' || c == ' '; }

}  // namespace

void Game::parseVoiceSections(const KTString& iniText, std::vector<VoiceClass>& classes,
                              std::vector<KTString>& testVoices) {
  const std::string_view text = iniText.view();
  forEachSectionLine(text, kVoiceSection, [&](std::string_view raw) {
    const std::string line = unescapeVoiceLine(raw);
    std::vector<std::string_view> tokens;
    const std::string_view view(line);
    for (size_t i = 0; i < view.size();) {
      if (isVoiceSeparator(view[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < view.size() && !isVoiceSeparator(view[j])) j += charLength(view, j);
      if (j > view.size()) j = view.size();
      tokens.push_back(view.substr(i, j - i));
      i = j;
    }
    for (size_t t = 0; t + 1 < tokens.size(); t += 2) {
      VoiceClass c;
      c.name.assign(tokens[t].data(), static_cast<int32_t>(tokens[t].size()));
      c.value = KTString(tokens[t + 1].data(), static_cast<int32_t>(tokens[t + 1].size())).toInt();
      classes.push_back(std::move(c));
    }
  });
  forEachSectionLine(text, kTestVoiceSection, [&](std::string_view line) {
    size_t end = 0;
    while (end < line.size() && line[end] != '\t' && line[end] != ' ') end += charLength(line, end);
    if (end > line.size()) end = line.size();
    testVoices.emplace_back(line.data(), static_cast<int32_t>(end));
  });
}

void Game::initialize(EngineOwner* window, const KTString& gameName, const KTString& gameTitle) {
  try {
    name.assign(gameName);
    title.assign(gameTitle);
    skipFileOpenErrors = 1;
    endEvent.create(true, false);
    endEvent.reset();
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
    loadSettings(KTString(kSettingsKeyPrefix, -1), name);

    displayDevice.create();
    loadEvent.create(true, false);
    soundReadyEvent.create(true, false);
    start(window);

    StartupControl* startup = links_.startup;
    if (startup) startup->startCompositor(handle, &displayDevice);
    if (startup && startup->bindDebugLibrary(handle, this) && handle) platform::dragAcceptFiles(handle, true);

    KTString first;
    KTString menu;
    readIniString(kSettingsSection, "start", first, "game.ini");
    readIniString(kSettingsSection, "menu", menu, "game.ini");
    titleScript.assign(menu.isEmpty() ? first : menu);

    readTextBoxStyles("TEXTBOX.INI", boxStyles);
    {
      KTString align;
      KTFile file;
      if (file.open("ALIGN.INI", 0)) align.readAll(file);
      stage_.parseAlignments(align);
    }
    readChoiceBoxStyles("CHOICE.INI", choiceBoxStyles);
    {
      KTString ini;
      KTFile file;
      if (file.open("game.ini", 0)) ini.readAll(file);
      parseVoiceSections(ini, voiceClasses, testVoices);
    }

    // The engine thread sets the sound front end up first; the sound settings of "save.dat"
    // go into it.
    platform::Waitable* const ready[] = {soundReadyEvent.handle(), thread.handle()};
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

void Game::shutdown() {
  if (name.isEmpty()) return;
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
  displayDevice.release();
  loadEvent.close();
  name.assign("");
}

void Game::requestScriptJump(const KTString& path) {
  {
    KTScopedLock guard(droppedScriptLock_);
    droppedScript_.assign(path);
  }
  pendingLoadSlot = -1;
  loadEvent.set();
}

bool Game::takeDroppedScript(KTString& script) {
  KTScopedLock guard(droppedScriptLock_);
  if (droppedScript_.isEmpty()) return false;
  script.assign(droppedScript_);
  droppedScript_.assign("");
  return true;
}
