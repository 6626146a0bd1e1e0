// Every change of script goes through jumpScript, which keeps the read flags of each script
// visited; restart goes back to the title through the run loop's load handling; NAMEENTRY lets
// the player name the hero into two global variables.
#include "core/game.h"
#include "core/name_entry_control.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/save_stream.h"
#include "scenario/tag_table.h"

namespace {

// The menu commands a return to the title gives back: save, skip and the log.
constexpr int32_t kMaskCleared = 0x02 | 0x20 | 0x80;

// A label of the current script, or the full path of a dropped file.
bool keepsItsName(const KTString& name) {
  const std::string_view v = name.view();
  return v[0] == '#' || v[0] == '\\' || (v.size() > 1 && v[1] == ':');
}

}  // namespace

void Game::jumpScript(const KTString& name) {
  KTString title;
  {
    KTScopedLock lock(scriptHolder_.criticalSection());
    ScriptFile& script = scriptHolder_.script();
    if (!script.name().isEmpty())
      variables_.readFlagRegistry().insert_or_assign(KTString(script.name()), script.readFlags());
    if (name.isEmpty()) return;
    KTString target;
    if (keepsItsName(name)) {
      target.assign(name);
    } else {
      target.format("Script\\%s", name.text());
    }
    script.load(target);
    auto earlier = variables_.readFlagRegistry().find(script.name());
    if (earlier != variables_.readFlagRegistry().end()) assignFlags(script.readFlags(), earlier->second);
    title.assign(script.name());
  }
  if (links_.debug) links_.debug->setTitle(title);
}

void Game::restart() {
  WidgetGroupControl* group = links_.widgets;
  CompositorControl* screen = links_.compositor;
  removeItems(false);
  if (group) group->clearMembers();
  choices_.choicePending = 0;
  choices_.choiceCount = 0;
  if (screen) {
    screen->pauseTimer();
    screen->clearTimerCallbacks();
  }
  if (links_.sound) links_.sound->clear();
  variables_.localVariables().clear();
  if (links_.debug) links_.debug->reset();
  clearStage();
  pendingLoadSlot_ = -1;
  loadEvent.set();
  jumpScript(profile_.titleScript);
  menuDisableMask_ &= ~kMaskCleared;
  if (group) {
    group->setWheelTargets(0, 0);
    group->cancelTimer();
  }
  if (screen) screen->resumeTimer();
  variables_.localVariables().clear();
  if (links_.mainWindow) links_.mainWindow->clearBacklog();
  if (links_.debug) links_.debug->reset();
  throw loadException(0);
}

void Game::onNameEntryTag(const KTString& tagText) {
  KTString name1, name2, def1, def2;
  getTagAttribute(tagText, "name1", name1, nullptr);
  getTagAttribute(tagText, "name2", name2, nullptr);
  getTagAttribute(tagText, "def1", def1, nullptr);
  getTagAttribute(tagText, "def2", def2, nullptr);
  NameEntryControl* entry = links_.nameEntry;
  if (!entry) {
    reportNotSupported("the name entry");
    return;
  }
  ScriptVariable& first = variable(name1, true);
  ScriptVariable& second = variable(name2, true);
  if (first.valueText().isEmpty() && second.valueText().isEmpty()) {
    first.setValue(def1);
    second.setValue(def2);
  }
  // Modal over the game window, on its thread, while this thread waits.
  KTString familyName = first.valueText();
  KTString givenName = second.valueText();
  entry->enterNames(familyName, givenName);
  // Whatever the dialog leaves is stored: it has no way out that drops the names.
  first.setValue(familyName);
  second.setValue(givenName);
  if (links_.debug) {
    links_.debug->setReg(first.nameText(), first.valueText(), 1);
    links_.debug->setReg(second.nameText(), second.valueText(), 1);
  }
}
