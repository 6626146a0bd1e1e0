// The Game as the ui parts see their engine: the text owner of the message windows, text
// options and choice buttons (variables, waits, style switches, links), and the owner of the
// widget group's select loop (mailbox, events, flags, the game's commands).
#pragma once

#include <memory>
#include <vector>

#include "ui/link_widget.h"
#include "ui/message_window.h"
#include "ui/widget_group.h"

class Game;
class MessageWindowControl;
class SoundControl;

class GameTextOwner : public MessageWindowOwner {
 public:
  GameTextOwner(Game& game, TextBox* mainWindow, WidgetGroup& group) : game_(game), main_(mainWindow), group_(group) {}
  ~GameTextOwner() override;

  KTString variableValue(const KTString& name) override;
  bool skipWithoutDrawing() const override;
  int32_t waitClick(int32_t timeout) override;
  int32_t waitTime(int32_t ms) override;
  void setBold(bool on) override;
  void setItalic(bool on) override;
  const KTString& fontFace() const override;
  TextBox* mainMessageWindow() override { return main_; }
  // The link is the page's: kept here until the page removes it, so emptying the group (the
  // scene commit does) never frees a link the page still shows.
  TextLink* createLink(const KTRect& rect, const KTString& target, int32_t id) override;
  void removeWidget(int32_t id) override;
  void fadeScreen(int32_t steps, int32_t time) override;

 private:
  Game& game_;
  TextBox* main_;
  WidgetGroup& group_;
  std::vector<std::unique_ptr<LinkWidget>> links_;
};

class GameSelectOwner : public WidgetGroupOwner {
 public:
  GameSelectOwner(Game& game, ScreenCompositor* screen, GameTextOwner* text, MessageWindowControl* mainWindow,
                  SoundControl* sound)
      : game_(game), screen_(screen), text_(text), main_(mainWindow), sound_(sound) {}

  KTWorkerThread& engine() override;
  ScreenCompositor* compositor() override { return screen_; }
  MessageWindowOwner* textOwner() override { return text_; }
  const KTString& gameName() const override;
  KTEvent* voiceEndEvent() override;
  KTEvent* soundEndEvent() override;
  bool voicePlaying() const override;
  void setVoicePlaying(bool on) override;
  bool soundPlaying() const override;
  void setSoundPlaying(bool on) override;
  void playSystemSe(const char* name) override;
  bool autoMode() const override;
  void setAutoMode(bool on) override;
  bool skipWithoutDrawing() const override;
  void setSelectActive(bool on) override;
  uint32_t menuDisableMask() const override;
  void setMenuDisableMask(uint32_t mask) override;
  bool messageWindowVisible() const override;
  void showMessageWindow() override;
  void hideMessageWindow() override;
  void beginFastForward() override;
  void beginSkip() override;
  void showBacklog() override;
  int32_t showLoadDialog(int32_t slot) override;
  void restart() override;

 private:
  Game& game_;
  ScreenCompositor* screen_;
  GameTextOwner* text_;
  MessageWindowControl* main_;
  SoundControl* sound_;
};
