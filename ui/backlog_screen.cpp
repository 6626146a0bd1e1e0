#include "ui/backlog_screen.h"

#include <array>
#include <string_view>

#include "foundation/kt_exception.h"
#include "foundation/kt_timer.h"
#include "graphics/alpha_surface.h"
#include "graphics/screen_compositor.h"
#include "platform/error/last_error.h"
#include "platform/time/clock.h"
#include "scenario/kt_worker_thread.h"
#include "scenario/paced_wait.h"
#include "ui/image_widget.h"
#include "ui/message_window.h"
#include "ui/widget_group.h"
#include "ui/widget_sprite.h"

// ---- the pages

bool BacklogPages::startsPage(int32_t entry) const {
  return source_.backlogText(entry).find("\r\r") != std::string_view::npos;
}

void BacklogPages::showNewest() {
  pages_.clear();
  first_ = source_.backlogSize();
  if (first_ == 0) {
    pages_.emplace_back();  // an empty backlog is one empty page, which no button changes
    return;
  }
  older(1);
}

int32_t BacklogPages::older(int32_t n) {
  int32_t added = 0;
  for (; added < n && first_ > 0; ++added) {
    // Back to the entry that starts the page before, taking it too.
    std::string page;
    do {
      --first_;
      page.insert(0, source_.backlogText(first_));
    } while (first_ > 0 && !startsPage(first_));
    pages_.emplace_front(page.data(), static_cast<int32_t>(page.size()));
  }
  return added;
}

int32_t BacklogPages::newer(int32_t n) {
  int32_t removed = 0;
  const int32_t count = source_.backlogSize();
  for (; removed < n && count > 0 && !pages_.empty(); ++removed) {
    // On to the entry that starts the next page (or past the newest): the way back of older.
    do {
      ++first_;
    } while (first_ < count && !startsPage(first_));
    pages_.pop_front();
  }
  return removed;
}

// ---- the screen

namespace {

constexpr int32_t kButtonX = 710;
constexpr int32_t kOffStage = 128;  // how far right of its place a button waits
constexpr int32_t kPanelX = 700;
constexpr int32_t kSlideSteps = 16;
constexpr int32_t kSlideStepPixels = 8;
constexpr uint32_t kSlideStepMs = 50;
constexpr int32_t kOpacity = 70;

struct Button {
  const char* picture;
  int32_t y;
};
// In the order of their ids, 83 to 87.
constexpr std::array<Button, 5> kButtons = {{{"data\\log_02.png", 101},
                                             {"data\\log_03.png", 149},
                                             {"data\\log_04.png", 183},
                                             {"data\\log_05.png", 220},
                                             {"data\\log_01.png", 16}}};

// What the screen put on the stage, taken off again however it ends.
class ScreenParts {
 public:
  ScreenParts(WidgetGroupOwner& owner, ScreenCompositor* screen) : screen_(screen) { group.start(&owner); }
  ~ScreenParts() {
    for (ImageWidget& button : buttons) button.detach();
    group.removeById(-1);
    if (screen_) screen_->removeSprite(BacklogScreen::kPanelLayer);
    window.hide(false);
    window.releasePlanes();
    if (screen_) screen_->redraw();
    group.stop();
  }

  // Sprites of the buttons and the panel move together.
  void moveSpritesBy(int32_t dx) {
    if (!screen_) return;
    for (const ImageWidget& button : buttons) screen_->moveSpriteBy(button.layer(), dx, 0);
    screen_->moveSpriteBy(BacklogScreen::kPanelLayer, dx, 0);
  }
  void place(int32_t buttonX, int32_t panelX) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      buttons[i].moveTo(buttonX, kButtons[i].y);
      if (screen_) screen_->moveSpriteTo(buttons[i].layer(), buttonX, kButtons[i].y);
    }
    if (screen_) {
      screen_->moveSpriteTo(BacklogScreen::kPanelLayer, panelX, 0);
      screen_->redraw();
    }
  }
  // Under the compositor's lock; a shown sprite is drawn again at the next redraw.
  void setOpacity(int32_t layer, int32_t percent) {
    if (!screen_) return;
    screen_->setSpriteOpacity(layer, percent);
    screen_->invalidateSprite(layer, false);
  }

  // Declared before the buttons, so the buttons leave it first.
  WidgetGroup group;
  std::array<ImageWidget, 5> buttons;
  AlphaSurface panel;
  MessageWindow window;

 private:
  ScreenCompositor* screen_;
};

// Sixteen steps of 8 pixels with a stripe step each, paced by absolute deadlines 50 ms apart: a
// late step moves the sprites but draws no stripes. A click ends the slide at once; exit and
// load leave by their exceptions.
void slide(KTWorkerThread& engine, ScreenCompositor* screen, ScreenParts& parts, int32_t direction) {
  KTTimer resolution;
  engine.clickEvent.reset();
  PacedWait pace(engine);
  for (int32_t step = 0; step < kSlideSteps; ++step) {
    parts.moveSpritesBy(direction * kSlideStepPixels);
    if (!pace.late() && screen) screen->transition(ScreenCompositor::kStripes, step * 16, nullptr);
    if (pace.waitUntil(kSlideStepMs) == 1) break;
    if (pace.failed()) throw KTErrorException(static_cast<int32_t>(platform::lastError()), "");
  }
}

// The window shows the listed pages from the top, oldest first, as far as they fit.
void drawPages(MessageWindow& window, const BacklogPages& pages, ScreenCompositor* screen) {
  window.backlogMode = 0;
  window.newPage(false, true);
  window.backlogMode = 1;
  for (const KTString& page : pages.pages()) window.appendText(page, true);
  if (screen) screen->redrawDirect();
}

}  // namespace

void BacklogScreen::run() {
  KTWorkerThread& engine = owner_.engine();
  ScreenCompositor* screen = owner_.compositor();

  const bool windowWasShown = owner_.messageWindowVisible();
  owner_.hideMessageWindow();
  owner_.setMenuDisableMask(owner_.menuDisableMask() | kMenuMask);
  if (screen) screen->pauseTimer();
  KTTimer resolution;

  {
    ScreenParts parts(owner_, screen);
    for (size_t i = 0; i < parts.buttons.size(); ++i) {
      ImageWidget& button = parts.buttons[i];
      button.create(kButtons[i].picture, kButtonX, kButtons[i].y);
      button.attach(&parts.group, kSixOlder + static_cast<int32_t>(i), false);
      button.show();
      parts.setOpacity(button.layer(), kOpacity);
      button.moveBy(kOffStage, 0);
      if (screen) screen->moveSpriteBy(button.layer(), kOffStage, 0);
    }
    parts.panel.load("data\\log_06.png");
    if (screen) {
      screen->addSprite(kPanelLayer, &parts.panel, -2, 1, false);
      screen->moveSpriteTo(kPanelLayer, kPanelX + kOffStage, 0);
      parts.setOpacity(kPanelLayer, kOpacity);
      screen->showSprite(kPanelLayer, false);
    }
    MessageWindow& window = parts.window;
    window.setup(screen, owner_.textOwner(), kTextLayer, kFrameLayer, 0, 0, 680, 596, 26, 4, nullptr, 800, 600,
                 MessageWindow::kDefaultTransparency);
    window.backlogRecording = 0;
    window.backlogMode = 1;
    window.textSpeedOn = 0;
    window.delayActive = 0;
    parts.setOpacity(kFrameLayer, 0);
    window.show(false);

    parts.setOpacity(kFrameLayer, 50);
    slide(engine, screen, parts, -1);
    parts.place(kButtonX, kPanelX);

    parts.group.setWheelTargets(kOneNewer, kOneOlder);
    pages_.showNewest();
    drawPages(window, pages_, screen);
    parts.group.updateHover();
    resolution.startTime = resolution.lastTime = platform::timeGetTime();

    for (bool open = true; open;) {
      switch (parts.group.select(false, false)) {
        case kOneOlder:
          if (pages_.older(1)) drawPages(window, pages_, screen);
          break;
        case kSixOlder:
          if (pages_.older(6)) drawPages(window, pages_, screen);
          break;
        case kOneNewer:
          if (pages_.newer(1)) drawPages(window, pages_, screen);
          break;
        case kSixNewer:
          if (pages_.newer(6)) drawPages(window, pages_, screen);
          break;
        case kClose:
        case WidgetGroup::kEscape:
          open = false;
          break;
        default:
          break;
      }
    }

    window.hide(false);
    parts.setOpacity(kFrameLayer, 0);
    slide(engine, screen, parts, 1);
    parts.place(kButtonX + kOffStage, kPanelX + kOffStage);
  }  // the screen leaves the stage
  if (screen) screen->resumeTimer();
  owner_.setMenuDisableMask(owner_.menuDisableMask() & ~kMenuMask);
  if (windowWasShown) owner_.showMessageWindow();
}
