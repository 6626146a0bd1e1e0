// The engine's hold on a message window: the text operations, show and hide, the backlog, the
// window's block of the slot file and the click wait's mark and links go to the MessageWindow;
// setUp runs the set-up the link was made with (the main window's from its box layout, the
// skip indicator's fixed one), setUpBox the BOX tag's on the engine's compositor and owner.
#pragma once

#include <functional>
#include <utility>

#include "core/message_window_control.h"
#include "ui/message_window.h"

class ScreenCompositor;

class MessageWindowLink : public MessageWindowControl {
 public:
  using SetUp = std::function<void(MessageWindow& window, const KTString& fontFace)>;

  MessageWindowLink(MessageWindow& window, SetUp setUp) : window_(window), setUp_(std::move(setUp)) {}

  // The compositor and owner setUpBox builds the window on.
  void setEngine(ScreenCompositor* screen, MessageWindowOwner* owner) {
    screen_ = screen;
    owner_ = owner;
  }

  void appendText(const KTString& text, bool instant) override { window_.appendText(text, instant); }
  int32_t newPage(bool wait, bool instant) override { return window_.newPage(wait, instant); }
  bool isPageEmpty() const override { return window_.pageEmpty(); }
  bool redrawPage() override { return window_.redrawPage(); }
  void show(bool withEffect) override { window_.show(withEffect); }
  void hide(bool withEffect) override { window_.hide(withEffect); }
  bool isShown() const override { return window_.visible(); }

  const BacklogSource& backlog() const override { return window_; }
  void clearSkipNextBacklogPush() override { window_.clearSkipNextBacklogPush(); }
  void saveBlock(KTFile& file, int32_t version) override { window_.save(file, version); }
  void applyBlock(MessageWindow::SavedWindow&& block) override { window_.applyBlock(std::move(block)); }
  void setUp(const KTString& fontFace) override {
    if (setUp_) setUp_(window_, fontFace);
  }
  void setUpBox(const TextBoxStyle& style, int32_t x) override;
  void clearBacklog() override { window_.clearBacklog(); }
  void setBold(bool on) override;
  void setItalic(bool on) override;
  void drawWaitIcon(bool show) override { window_.drawWaitIcon(show); }
  void setFrameOpacity(int32_t percent) override;
  void showLinks() override { window_.showLinks(); }
  void hideLinks() override { window_.hideLinks(); }

  MessageWindow& window() { return window_; }

 private:
  MessageWindow& window_;
  SetUp setUp_;
  ScreenCompositor* screen_ = nullptr;
  MessageWindowOwner* owner_ = nullptr;
};
