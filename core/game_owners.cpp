#include "core/game_owners.h"

#include <algorithm>

#include "core/game.h"

GameTextOwner::~GameTextOwner() = default;

KTString GameTextOwner::variableValue(const KTString& name) { return game_.variable(name, false).value(); }

bool GameTextOwner::skipWithoutDrawing() const { return game_.skip().withoutDrawing; }

int32_t GameTextOwner::waitClick(int32_t timeout) { return game_.waitClick(timeout); }

int32_t GameTextOwner::waitTime(int32_t ms) { return game_.waitTime(ms, false, false, false); }

void GameTextOwner::setBold(bool on) { game_.setBold(on); }

void GameTextOwner::setItalic(bool on) { game_.setItalic(on); }

const KTString& GameTextOwner::fontFace() const { return game_.profile().fontFace; }

TextLink* GameTextOwner::createLink(const KTRect& rect, const KTString& target, int32_t id) {
  links_.push_back(LinkWidget::attachNew(group_, rect, target, id));
  return links_.back().get();
}

void GameTextOwner::removeWidget(int32_t id) {
  group_.removeById(id);
  std::erase_if(links_, [id](const std::unique_ptr<LinkWidget>& link) { return link->id() == id; });
}

void GameTextOwner::fadeScreen(int32_t steps, int32_t time) { game_.fadeScreen(steps, time); }

KTWorkerThread& GameSelectOwner::engine() { return game_; }

const KTString& GameSelectOwner::gameName() const { return game_.profile().name; }

KTEvent* GameSelectOwner::voiceEndEvent() { return sound_ ? sound_->voiceEndEvent() : nullptr; }

KTEvent* GameSelectOwner::soundEndEvent() { return sound_ ? sound_->seEndEvent() : nullptr; }

bool GameSelectOwner::voicePlaying() const { return game_.soundFlags().voicePlaying; }

void GameSelectOwner::setVoicePlaying(bool on) { game_.soundFlags().voicePlaying = on; }

bool GameSelectOwner::soundPlaying() const { return game_.soundFlags().sePlaying; }

void GameSelectOwner::setSoundPlaying(bool on) { game_.soundFlags().sePlaying = on; }

void GameSelectOwner::playSystemSe(const char* name) {
  if (sound_) sound_->playSystemSe(name);
}

bool GameSelectOwner::autoMode() const { return game_.autoMode != 0; }

void GameSelectOwner::setAutoMode(bool on) { game_.autoMode = on ? 1 : 0; }

bool GameSelectOwner::skipWithoutDrawing() const { return game_.skip().withoutDrawing; }

void GameSelectOwner::setSelectActive(bool on) { game_.choices().selectLoopActive = on; }

uint32_t GameSelectOwner::menuDisableMask() const { return static_cast<uint32_t>(game_.menuDisableMask()); }

void GameSelectOwner::setMenuDisableMask(uint32_t mask) { game_.setMenuDisableMask(static_cast<int32_t>(mask)); }

bool GameSelectOwner::messageWindowVisible() const { return main_ && main_->isShown(); }

void GameSelectOwner::showMessageWindow() { game_.showMessageWindow(); }

void GameSelectOwner::hideMessageWindow() { game_.hideMessageWindow(); }

void GameSelectOwner::beginFastForward() { game_.beginFastForward(); }

void GameSelectOwner::beginSkip() { game_.beginSkip(); }

void GameSelectOwner::showBacklog() { game_.showBacklog(); }

int32_t GameSelectOwner::showLoadDialog(int32_t slot) { return game_.showLoadDialog(slot); }

void GameSelectOwner::restart() { game_.restart(); }
