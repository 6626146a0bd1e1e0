// Choices and links: CHOICE registers framed text choices and positioned items, the choice
// wait (with the automatic save of slot 99) and the SELECT wait show them and jump to the
// pick, and the A tag jumps when its condition holds.
#include "core/game.h"
#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "platform/msgbox/message_box.h"
#include "scenario/tag_table.h"

namespace {

constexpr uint32_t kMaxTextChoices = 5;

// "分岐"
constexpr char kBranchCaption[] = "\x95\xaa\x8a\xf2";
// "[%s]\n" and "[%s]に分岐しますか？"
constexpr char kBranchCondition[] = "[%s]\n";
constexpr char kBranchQuestion[] = "[%s]\x82\xc9\x95\xaa\x8a\xf2\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";

using ItemKind = WidgetGroupControl::ItemKind;
constexpr int32_t kTextItem = static_cast<int32_t>(ItemKind::Text);

}  // namespace

void Game::onChoiceTag(const KTString& tagText) {
  const KTString href = tagAttribute(tagText, "href");
  const KTString text = tagAttribute(tagText, "text");
  const KTString file = tagAttribute(tagText, "file");
  const KTString pushse = tagAttribute(tagText, "pushse");
  const KTString onse = tagAttribute(tagText, "onse");
  const KTString condition = tagAttribute(tagText, "operator");
  const KTString disable = tagAttribute(tagText, "disable");
  const KTString x = tagAttribute(tagText, "x");
  const KTString y = tagAttribute(tagText, "y");
  if (!text.isEmpty()) {
    if (!x.isEmpty() || !y.isEmpty()) {
      addSelectItem(href, text, kTextItem, x, y, condition, disable, pushse, onse);
    } else {
      addChoice(href, text, condition, disable, pushse, onse);
    }
  } else if (!file.isEmpty()) {
    addSelectItem(href, file, tagAttribute(tagText, "type", "0").toInt(), x, y, condition, disable, pushse, onse);
  }
}

void Game::endSkipAtOption() {
  if (!skip_.withoutDrawing) return;
  skip_.endedByChoice = true;
  skipping = false;
  stopEffectsAtNextCommand = false;
  skip_.withoutDrawing = false;
  if (MessageWindowControl* indicator = links_.skipIndicator) indicator->hide(false);
  if (CompositorControl* screen = links_.compositor) screen->redraw();
  commitSceneWithFade();
}

void Game::addChoice(const KTString& href, const KTString& text, const KTString& condition, const KTString& disable,
                     const KTString& clickSound, const KTString& hoverSound) {
  endSkipAtOption();
  if (!condition.isEmpty() && evaluate(condition, nullptr, nullptr) == 0) return;
  if (choices_.choiceCount >= kMaxTextChoices) return;
  choices_.finishItemAt(choices_.choiceCount);

  // Without the widget group the record is kept and no item is made.
  WidgetGroupControl* group = links_.widgets;
  std::unique_ptr<Widget> widget =
      group ? group->makeChoice(profile_.choiceBoxStyles[choices_.choiceCount], text) : nullptr;
  if (!group) reportNotSupported("the choice items");
  if (widget) {
    widget->hoverSoundName.assign(hoverSound);
    widget->clickSoundName.assign(clickSound);
  }
  const int32_t disabled = sameNoCase(disable, "TRUE") ? 1 : evaluate(disable, nullptr, nullptr);
  if (widget) {
    if (disabled != 0) widget->disable();
    widget->name.assign(href);
    choices_.add(std::move(widget), true);
  }

  ChoiceItem& record = choices_.choiceItems[choices_.choiceCount];
  record.href.assign(href);
  record.text.assign(text);
  record.condition.assign(condition);
  record.disabled = disabled;
  record.kind = ChoiceItem::kTextChoice;
  record.hoverSound.assign(hoverSound);
  record.clickSound.assign(clickSound);
  ++choices_.choiceCount;
}

void Game::addSelectItem(const KTString& href, const KTString& name, int32_t kind, const KTString& x,
                         const KTString& y, const KTString& condition, const KTString& disable,
                         const KTString& clickSound, const KTString& hoverSound) {
  endSkipAtOption();
  if (!condition.isEmpty() && evaluate(condition, nullptr, nullptr) == 0) return;
  choices_.finishItemAt(choices_.choiceCount);

  const bool laidOut = choices_.choiceCount < kMaxTextChoices;
  const int32_t px = !x.isEmpty() ? x.toInt() : laidOut ? profile_.choiceBoxStyles[choices_.choiceCount].BoxLeft : 0;
  const int32_t py = !y.isEmpty() ? y.toInt() : laidOut ? profile_.choiceBoxStyles[choices_.choiceCount].Boxtop : 0;
  if (kind < static_cast<int32_t>(ItemKind::Image) || kind > static_cast<int32_t>(ItemKind::Still)) return;
  const ItemKind itemKind = static_cast<ItemKind>(kind);
  WidgetGroupControl* group = links_.widgets;
  std::unique_ptr<Widget> widget = group ? group->makeItem(itemKind, name, px, py) : nullptr;
  if (!group) reportNotSupported("the choice items");
  if (widget && itemKind != ItemKind::Still) {
    widget->hoverSoundName.assign(hoverSound);
    widget->clickSoundName.assign(clickSound);
  }
  // With the debugging library and its switch on, positioned items are never disabled; "TRUE"
  // is not special here.
  const bool debugging = debugLibraryLoaded() && debugMode != 0;
  const bool disabled = !debugging && evaluate(disable, nullptr, nullptr) != 0;
  if (widget) {
    if (disabled) widget->disable();
    widget->name.assign(href);
    choices_.add(std::move(widget), false);
  }
  ++choices_.choiceCount;
}

void Game::attachItems() {
  if (WidgetHost* host = links_.widgets ? links_.widgets->host() : nullptr) choices_.attach(*host);
}

void Game::removeItems(bool onlyFinished) { choices_.remove(onlyFinished, links_.widgets); }

void Game::compactItems() { choices_.compact(); }

Widget* Game::pickItem() {
  WidgetGroupControl& group = *links_.widgets;
  for (;;) {
    const int32_t r = group.select(false, false);
    Widget* chosen = group.selected();
    if (r <= 0 || !chosen) continue;
    // Only an option of this wait ends it: a link of the message window is not one.
    if (choices_.isAttachedItem(chosen)) return chosen;
  }
}

void Game::waitChoice() {
  WidgetGroupControl* group = links_.widgets;
  MessageWindowControl* window = links_.mainWindow;
  CompositorControl* screen = links_.compositor;
  if (!group || !window || !screen) {
    reportNotSupported("the choice wait");
    removeItems(false);
    choices_.choiceCount = 0;
    return;
  }
  const bool keepSkipping = GameSettings::SkipHold != 0 && skipping;
  if (window->isPageEmpty()) window->hide(true);
  choices_.choicePending = 1;
  // The game goes on to the pick; the user learns once that the automatic slot was not kept.
  if (!saveSlot(SaveData::kAutoSlot, nullptr)) tell(KTString(kWriteFailedText, -1));
  Widget* picked = showItemsAndPick(*group, *screen);
  choices_.choicePending = 0;
  if (picked->kind == Widget::kPlain) jumpScript(KTString(picked->name));
  removeItems(false);
  group->clearMembers();
  choices_.choiceCount = 0;
  screen->redraw();

  if (keepSkipping) {
    skipping = true;
    stopEffectsAtNextCommand = true;
    soundFlags_.voicePlaying = false;
    skip_.withoutDrawing = false;
  } else {
    skipping = false;
    stopEffectsAtNextCommand = false;
  }
  if (skip_.endedByChoice) {
    beginSkip();
    skip_.endedByChoice = false;
  }
}

Widget* Game::showItemsAndPick(WidgetGroupControl& group, CompositorControl& screen) {
  if (links_.sound) links_.sound->stopSystemSe();
  attachItems();
  compactItems();
  screen.redraw();
  group.setWheelTargets(-1, -1);
  group.updateHover();
  clearInput();
  return pickItem();
}

void Game::waitSelect() {
  WidgetGroupControl* group = links_.widgets;
  MessageWindowControl* window = links_.mainWindow;
  CompositorControl* screen = links_.compositor;
  if (!group || !window || !screen) {
    reportNotSupported("the SELECT tag");
    removeItems(false);
    choices_.choiceCount = 0;
    return;
  }
  if (window->isPageEmpty()) window->hide(true);
  Widget* picked = showItemsAndPick(*group, *screen);
  choices_.choiceCount = 0;
  if (picked->kind == Widget::kPlain) jumpScript(KTString(picked->name));
  removeItems(false);
  group->clearMembers();
}

int32_t Game::askUser(const KTString& text, const KTString& caption, uint32_t flags) {
  if (EngineOwner* window = owner) return window->messageBox(text, caption, flags);
  return platform::messageBox(nullptr, std::string(text.view()), std::string(caption.view()), flags);
}

void Game::onATag(const KTString& tagText) {
  const KTString href = tagAttribute(tagText, "href");
  const KTString condition = tagAttribute(tagText, "operator");
  bool jump = true;
  if (!condition.isEmpty()) {
    if (debugLibraryLoaded() && debugMode != 0) {
      // With the debugging library the player decides; the condition is not evaluated.
      KTString question;
      question.format(kBranchCondition, condition.text());
      KTString target;
      target.format(kBranchQuestion, href.text());
      question.append(target.text());
      jump = askUser(question, KTString(kBranchCaption, -1), platform::MB_YESNO | platform::MB_TOPMOST) ==
             platform::IDYES;
    } else {
      jump = evaluate(condition, nullptr, nullptr) != 0;
    }
  }
  if (jump) jumpScript(href);
}
