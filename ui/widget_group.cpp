/*
 * Runs the modal select loop and keeps the member list it works on. select waits on the engine's
 * exit, load, input, elapsed-countdown and command events, plus a voice-end and an effect-end
 * event when asked, and hands each wake-up to handleInput, handleCommand or the sound branches
 * until one of them ends the loop. The input handlers share hovered_, walkPosition_ and selected_
 * with the list operations, and each removal forgets walkPosition_ first. A timer thread, started
 * by start and ended by stop, waits on arm_ and sets elapsed_ when the stored countdown runs out.
 * start must come before select, which uses owner_ without a null check.
 */
#include "ui/widget_group.h"

#include <array>
#include <span>

#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "graphics/screen_compositor.h"
#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/sync/wait.h"
#include "scenario/kt_worker_thread.h"

namespace {

// "終了します。よろしいですか？"
constexpr char kQuitQuestion[] =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81"
    "\x48";

// Half-open: right and bottom are outside, so a member spanning x 10 to 50 takes x = 49 but not x
// = 50.
bool contains(const KTRect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool fileExists(const char* format, int32_t slot) {
  KTString path;
  // Slot 99 with "%s\\save%02d" gives SAVE\save99; slot 5 gives SAVE\save05.
  path.format(format, "SAVE", static_cast<int>(slot));
  const uint32_t attributes = platform::fileAttributes(path.view());
  // An entry that exists but is a directory counts as missing.
  return attributes != platform::kInvalidAttributes && (attributes & platform::kAttributeDirectory) == 0;
}

bool thumbnailExists(int32_t slot) { return fileExists("%s\\save%02d", slot); }

// Clears the engine's select-loop flag on every way out of the loop.
class SelectActive {
 public:
  // The destructor also runs when the loop leaves by exitException, loadException or
  // KTErrorException, so the flag never stays set.
  explicit SelectActive(WidgetGroupOwner& owner) : owner_(owner) { owner_.setSelectActive(true); }
  ~SelectActive() { owner_.setSelectActive(false); }
  SelectActive(const SelectActive&) = delete;
  SelectActive& operator=(const SelectActive&) = delete;

 private:
  WidgetGroupOwner& owner_;
};

}  // namespace

// Both the thumbnail and the .dat file are needed; the popup menu's mask looks at the thumbnail
// alone.
bool lastChoiceSlotExists() {
  return thumbnailExists(WidgetGroup::kLastChoiceSlot) && fileExists("%s\\save%02d.dat", WidgetGroup::kLastChoiceSlot);
}

struct WidgetGroup::LoopState {
  int32_t result = kTimeOut;
  // The main message window was hidden by Space in this select.
  bool windowHidden = false;
};

WidgetGroup::WidgetGroup(WidgetGroupOwner* owner) : owner_(owner) {
  arm_.create(true, false);
  elapsed_.create(false, false);
}

WidgetGroup::~WidgetGroup() { stop(); }

void WidgetGroup::start(WidgetGroupOwner* owner) {
  owner_ = owner;
  {
    KTScopedLock guard(lock_);
    // Taken under lock_ so that the timer thread reads the time-out and the exit handle as one
    // pair.
    exitHandle_ = owner ? owner->engine().exitEvent.sharedHandle() : nullptr;
    timeout_ = 0;
    // Any arm left from before is dropped, so a restarted group starts with no countdown.
    arm_.reset();
  }
  // A thread that still runs is kept; only the owner and the exit handle change.
  if (platform::Thread* running = timerThreadHandle(); running && running->stillActive()) return;
  // Set before the thread starts, since a previous stop left it at 0 and the loop would end at
  // once.
  running_ = 1;
  thread_ = std::make_unique<KTThread>();
  thread_->start(&WidgetGroup::timerThreadEntry, this, true);
}

void WidgetGroup::stop() {
  running_ = 0;
  // arm_ is in both of the thread's wait sets, so this wakes it from the idle wait and from a
  // countdown, even one of -1.
  arm_.set();
  platform::Thread* thread = timerThreadHandle();
  if (thread && thread->stillActive()) platform::waitForSingleObject(*thread, platform::kInfinite);
  // The thread has ended (or was never there) before owned members are deleted.
  widgets_.clear();
  forgetWalk();
  selected_ = nullptr;
  if (thread && thread->stillActive()) thread->terminate(0);
  thread_.reset();
}

uint32_t WidgetGroup::timerThreadEntry(void* self) {
  static_cast<WidgetGroup*>(self)->timerThread();
  return 0;
}

void WidgetGroup::timerThread() {
  platform::Waitable* const armOnly[] = {arm_.handle()};
  while (running_) {
    platform::waitForMultipleObjects(armOnly, platform::kInfinite);
    // Woken by stop: leave without waiting out the stored time-out.
    if (!running_) break;
    int32_t ms;
    std::shared_ptr<platform::Event> exit;
    {
      KTScopedLock guard(lock_);
      // Resetting under the lock means a later startTimer or stop shows up as a fresh wake in the
      // countdown wait below.
      arm_.reset();
      ms = timeout_;
      exit = exitHandle_;
    }
    // A stop between the wake-up and the reset above had its arm taken back: it is seen here.
    if (!running_) break;
    elapsed_.reset();
    std::array<platform::Waitable*, 2> handles{arm_.handle(), exit.get()};
    // The exit event is waited on only when start got one from the owner: two handles, otherwise
    // one.
    const std::span<platform::Waitable* const> set(handles.data(), exit ? 2 : 1);
    // A negative ms waits without limit. A re-arm during the countdown wakes through arm_ and
    // loops to restart with the new time; the exit event ends it too; neither sets elapsed_.
    const uint32_t r = platform::waitForMultipleObjects(set, ms < 0 ? platform::kInfinite : static_cast<uint32_t>(ms));
    // Only a real expiry signals select.
    if (r == platform::kWaitTimeout) elapsed_.set();
  }
}

void WidgetGroup::startTimer(int32_t ms) {
  // A stale expiry is cleared first so it cannot end the next select early.
  elapsed_.reset();
  KTScopedLock guard(lock_);
  timeout_ = ms;
  arm_.set();
}

void WidgetGroup::cancelTimer() {
  {
    KTScopedLock guard(lock_);
    timeout_ = 0;
    arm_.reset();
  }
  // Reset after the lock so that an expiry already signalled is dropped as well.
  elapsed_.reset();
}

void WidgetGroup::addMember(Widget* widget, bool owned) { widgets_.add(widget, owned); }

ScreenCompositor* WidgetGroup::compositor() { return owner_ ? owner_->compositor() : nullptr; }

MessageWindowOwner* WidgetGroup::game() { return owner_ ? owner_->textOwner() : nullptr; }

void WidgetGroup::removeById(int32_t id) {
  // The node walkPosition_ points at may be deleted below.
  forgetWalk();
  if (id == -1) {
    widgets_.clear();
    selected_ = nullptr;
    return;
  }
  for (Node* n = widgets_.head(); n;) {
    // Read before removeNode, which frees the node.
    Node* next = n->next;
    if (n->object->id() == id) {
      if (selected_ == n->object) selected_ = nullptr;
      widgets_.removeNode(n);
    }
    n = next;
  }
}

void WidgetGroup::removeMember(Widget* widget) {
  forgetWalk();
  if (selected_ == widget) selected_ = nullptr;
  widgets_.remove(widget);
}

// Ids may repeat; the first one in list order wins.
Widget* WidgetGroup::findById(int32_t id) {
  if (id < 0) return nullptr;
  for (Node* n = widgets_.head(); n; n = n->next) {
    if (n->object->id() == id) return n->object;
  }
  return nullptr;
}

void WidgetGroup::refresh() {
  if (ScreenCompositor* screen = compositor()) screen->redraw();
}

void WidgetGroup::warpCursorTo(const Widget& widget) {
  if (!warp || !owner_) return;
  EngineOwner* window = owner_->engine().owner;
  if (!window) return;
  const KTRect& r = widget.rect();
  // Example: a member at (300, 10) of 40 x 20 puts the pointer at (320, 20).
  window->warpCursor(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2);
}

Widget* WidgetGroup::walk(bool forward) {
  const int32_t count = widgets_.count();
  if (count == 0) return nullptr;
  Node* start = nullptr;
  // With hovered_ at -1 the search is skipped and the walk starts from walkPosition_.
  for (Node* n = widgets_.head(); n && hovered_ != -1; n = n->next) {
    if (n->object->id() == hovered_) {
      start = n;
      break;
    }
  }
  if (!start) start = walkPosition_;
  const auto step = [&](Node* n) {
    // A null start steps to the head going forward and to the tail going back.
    if (forward) return n && n->next ? n->next : widgets_.head();
    return n && n->prev ? n->prev : widgets_.tail();
  };
  Node* n = step(start);
  // count steps reach the start node last, so a lone eligible member is found again from itself.
  for (int32_t i = 0; i < count; ++i, n = step(n)) {
    if (n->object->shown() && n->object->enabled()) {
      walkPosition_ = n;
      return n->object;
    }
  }
  return nullptr;
}

Widget* WidgetGroup::previousWidget() { return walk(false); }

Widget* WidgetGroup::nextWidget() { return walk(true); }

void WidgetGroup::updateHover() {
  if (owner_) {
    const int32_t x = owner_->engine().mouseX;
    const int32_t y = owner_->engine().mouseY;
    int32_t stillUnder = -1;
    bool found = false;
    // Members already hovered are passed over, so repeated calls cycle through members stacked
    // under one point.
    for (Node* n = widgets_.head(); n; n = n->next) {
      Widget* w = n->object;
      if (!w->shown() || !w->enabled() || !contains(w->rect(), x, y)) continue;
      if (w->id() == hovered_) {
        stillUnder = hovered_;
        continue;
      }
      w->hover();
      hovered_ = w->id();
      walkPosition_ = n;
      found = true;
      break;
    }
    if (!found) {
      hovered_ = stillUnder;
      // The tail makes the next forward walk begin at the head.
      walkPosition_ = widgets_.tail();
    }
  }
  cancelTimer();
}

void WidgetGroup::playSound(const char* name) {
  if (name && owner_) owner_->playSystemSe(name);
}

int32_t WidgetGroup::select(bool waitVoiceEnd, bool waitSoundEnd) {
  KTWorkerThread& engine = owner_->engine();
  // Exit sits before load, so when both are set the lowest index, exit, is reported.
  std::array<platform::Waitable*, 7> handles{engine.exitEvent.handle(), engine.loadEvent.handle(),
                                             engine.inputEvent.handle(), elapsed_.handle(),
                                             engine.commandEvent.handle()};
  size_t count = 5;
  size_t voiceIndex = handles.size();
  // handles.size() (7) can never be a wait index, so a slot that was not added never matches
  // below.
  size_t soundIndex = handles.size();
  KTEvent* voiceEnd = owner_->voiceEndEvent();
  if (voiceEnd && voiceEnd->handle() &&
      ((owner_->autoMode() && owner_->voicePlaying() && GameSettings::VoiceSync != 0) || waitVoiceEnd)) {
    voiceIndex = count;
    handles[count++] = voiceEnd->handle();
  }
  KTEvent* soundEnd = owner_->soundEndEvent();
  if (soundEnd && soundEnd->handle() && owner_->soundPlaying() && waitSoundEnd) {
    soundIndex = count;
    handles[count++] = soundEnd->handle();
  }

  // A loop that ends without a choice leaves no selection behind.
  selected_ = nullptr;
  SelectActive active(*owner_);
  LoopState state;
  for (bool done = false; !done;) {
    engine.clearInput();
    const uint32_t r = platform::waitForMultipleObjects(std::span(handles.data(), count), platform::kInfinite);
    // The platform's last error goes into the exception; the message is empty.
    if (r == platform::kWaitFailed) throw KTErrorException(static_cast<int32_t>(platform::lastError()), "");
    const size_t index = r - platform::kWaitObject0;
    switch (index) {
      case 0:
        throw exitException(0);
      case 1:
        throw loadException(0);
      case 2:
        done = handleInput(state);
        engine.clearInput();
        break;
      case 3:
        // The countdown ended: the loop ends with the time-out unless the input at hand chooses.
        arm_.reset();
        state.result = kTimeOut;
        // The result stays kTimeOut unless the input at hand chooses a member or sets another
        // result.
        handleInput(state);
        engine.clearInput();
        done = true;
        break;
      case 4:
        done = handleCommand(state);
        break;
      default:
        if (index == voiceIndex) {
          voiceEnd->reset();
          owner_->setVoicePlaying(false);
          // The end ends the wait whenever the caller asked for it, in auto mode as well.
          if (owner_->autoMode() || waitVoiceEnd) {
            state.result = kSoundEnd;
            done = true;
          }
        } else if (index == soundIndex) {
          soundEnd->reset();
          owner_->setSoundPlaying(false);
          state.result = kSoundEnd;
          done = true;
        }
        break;
    }
  }
  return state.result;
}

bool WidgetGroup::handleInput(LoopState& state) {
  KTWorkerThread& engine = owner_->engine();
  const int32_t code = engine.inputCode;
  const int32_t x = engine.mouseX;
  const int32_t y = engine.mouseY;
  // Mouse moves pass through even while the window is hidden, so hovering keeps working.
  if (code != kMouseMove && state.windowHidden) {
    // The input that brings a hidden message window back is not taken for anything else.
    owner_->showMessageWindow();
    state.windowHidden = false;
    return false;
  }
  switch (code) {
    case kMouseMove:
      handleMouseMove(x, y);
      return false;
    case kLeftButton: {
      // The first shown, enabled member under the point; a click on a disabled or hidden one
      // chooses nothing and still ends the loop.
      Widget* chosen = nullptr;
      for (Node* n = widgets_.head(); n; n = n->next) {
        Widget* w = n->object;
        if (w->shown() && w->enabled() && contains(w->rect(), x, y)) {
          chosen = w;
          break;
        }
      }
      return choose(chosen, state);
    }
    case kEnter: {
      Widget* w = findById(hovered_);
      return choose(w && w->shown() && w->enabled() ? w : nullptr, state);
    }
    case kShift:
      owner_->beginFastForward();
      state.result = kNothing;
      return true;
    case kEscapeKey:
      state.result = kEscape;
      return true;
    case kSpace:
      if (!owner_->skipWithoutDrawing() && owner_->messageWindowVisible()) {
        owner_->hideMessageWindow();
        state.windowHidden = true;
      }
      return false;
    case kLeft:
    case kUp:
      navigate(false);
      return false;
    case kRight:
    case kDown:
      navigate(true);
      return false;
    case kRightButton:
    case kMenuKey:
      return handlePopupMenu(state);
    // The wheel turned toward the user goes to wheelBack_ and walks backward.
    case kWheelToward:
      return handleWheel(wheelBack_, false, state);
    case kWheelAway:
      return handleWheel(wheelForward_, true, state);
    default:
      return false;
  }
}

bool WidgetGroup::handleMouseMove(int32_t x, int32_t y) {
  Widget* candidate = nullptr;
  bool overHovered = false;
  for (Node* n = widgets_.head(); n; n = n->next) {
    Widget* w = n->object;
    // No enabled check here: disabled members are hovered, only without their sound.
    if (!w->shown() || !contains(w->rect(), x, y)) continue;
    if (w->id() == hovered_) {
      overHovered = true;
      continue;
    }
    candidate = w;
    walkPosition_ = n;
    break;
  }
  if (candidate) {
    if (candidate->enabled()) playSound(candidate->hoverSound());
    candidate->hover();
  }
  // A pointer that only moves within the hovered member changes nothing.
  if (candidate || !overHovered) {
    Widget* previous = findById(hovered_);
    if (previous && previous->shown() && previous != candidate) previous->unhover();
    hovered_ = candidate ? candidate->id() : -1;
  }
  refresh();
  return false;
}

bool WidgetGroup::choose(Widget* widget, LoopState& state) {
  // A null widget still ends the loop, with kNothing.
  if (widget) {
    playSound(widget->clickSound());
    widget->press();
    hovered_ = widget->id();
    selected_ = widget;
    state.result = widget->value;
  } else {
    state.result = kNothing;
  }
  refresh();
  return true;
}

void WidgetGroup::navigate(bool forward) {
  // The current member is unhovered even when no next one is found.
  if (Widget* current = findById(hovered_)) current->unhover();
  if (Widget* w = forward ? nextWidget() : previousWidget()) {
    playSound(w->hoverSound());
    w->hover();
    hovered_ = w->id();
    warpCursorTo(*w);
  }
  refresh();
}

bool WidgetGroup::handleWheel(int32_t target, bool forward, LoopState& state) {
  if (target == -1) {
    navigate(forward);
    return false;
  }
  // This unhover runs even when the target id has no member.
  if (Widget* current = findById(hovered_)) current->unhover();
  // The target is chosen whether it is shown and enabled or not.
  if (Widget* w = findById(target)) {
    if (w->enabled()) playSound(w->hoverSound());
    w->hover();
    hovered_ = w->id();
    selected_ = w;
    state.result = w->value;
    refresh();
    return true;
  }
  // A target of 0 with no member 0 ends the wait as a click on nothing; other missing ids are
  // ignored.
  if (target == 0) {
    state.result = kNothing;
    return true;
  }
  return false;
}

bool WidgetGroup::handlePopupMenu(LoopState& state) {
  KTWorkerThread& engine = owner_->engine();
  const uint32_t mask = owner_->menuDisableMask();
  owner_->setMenuDisableMask(thumbnailExists(kLastChoiceSlot) ? mask & ~kMaskLastChoice : mask | kMaskLastChoice);

  // The reply slot is emptied before the request so that an earlier answer is not taken.
  engine.pendingMenuCommand = -1;
  engine.menuReplyEvent.reset();
  // x in the low 16 bits, y in the high ones: (10, 20) gives 10 | 20 << 16 = 1310730.
  const auto point = static_cast<intptr_t>((static_cast<uint32_t>(engine.mouseX) & 0xFFFF) |
                                           (static_cast<uint32_t>(engine.mouseY) & 0xFFFF) << 16);
  engine.sendToOwner(kMessageEngineRequest, kRequestPopupMenu, point);
  // A zero reply from the menu wait leaves as an exit.
  if (engine.waitMenuReply() == 0) throw exitException(0);

  // The commands that leave the loop's input behind them start from a clean mailbox.
  const auto clearMenu = [&] {
    engine.clearInput();
    engine.pendingMenuCommand = -1;
    engine.menuReplyEvent.reset();
  };
  bool done = false;
  switch (engine.pendingMenuCommand) {
    case kMenuSkip:
      done = runSkip(state);
      break;
    case kMenuAuto:
      done = toggleAutoMode(state);
      break;
    case kMenuLastChoice:
      clearMenu();
      returnToLastChoice();
      break;
    case kMenuLog:
      clearMenu();
      owner_->showBacklog();
      break;
    case kMenuSettings:
      startAutoAdvance();
      break;
    case kMenuTitle:
      clearMenu();
      owner_->restart();
      break;
    case kMenuQuit:
      done = quitQuestion(state);
      break;
    default:
      // Cancel, and the commands the window ran itself (save, load, full screen).
      break;
  }
  // Reached on the non-throwing paths; the commands that may throw cleared the mailbox beforehand.
  engine.pendingMenuCommand = -1;
  engine.menuReplyEvent.reset();
  return done;
}

bool WidgetGroup::handleCommand(LoopState& state) {
  KTWorkerThread& engine = owner_->engine();
  const int32_t id = engine.pendingCommand;
  // Every id, including -1, goes to the window first; it runs the commands that are its own.
  engine.sendToOwner(kMessageEngineRequest, kRequestCommand, static_cast<intptr_t>(id));
  engine.clearInput();
  engine.pendingCommand = -1;
  engine.commandEvent.reset();
  switch (id) {
    case kCommandSettings:
      startAutoAdvance();
      return false;
    case kCommandSkip:
      return runSkip(state);
    case kCommandLog:
      owner_->showBacklog();
      return false;
    case kCommandLastChoice:
      returnToLastChoice();
      return false;
    case kCommandAuto:
      return toggleAutoMode(state);
    default:
      // Save, load, full screen and Ctrl+E are the window's; -1 is a disabled command.
      return false;
  }
}

bool WidgetGroup::runSkip(LoopState& state) {
  // Skip mode 0 fast-forwards and ends the loop; otherwise beginSkip runs, and the loop ends only
  // if the owner now skips without drawing.
  if (GameSettings::SkipMode == 0) {
    owner_->beginFastForward();
    state.result = kNothing;
    return true;
  }
  owner_->beginSkip();
  if (!owner_->skipWithoutDrawing()) return false;
  state.result = kNothing;
  return true;
}

bool WidgetGroup::toggleAutoMode(LoopState& state) {
  // Switching auto off keeps waiting; switching it on ends the loop so that the advance begins.
  if (owner_->autoMode()) {
    owner_->setAutoMode(false);
    return false;
  }
  owner_->setAutoMode(true);
  state.result = kNothing;
  return true;
}

void WidgetGroup::startAutoAdvance() {
  // After the settings dialog an automatic advance follows at once.
  if (owner_->autoMode() && !owner_->voicePlaying()) startTimer(10);
}

void WidgetGroup::returnToLastChoice() {
  // Without the automatic slot's files there is nothing to go back to.
  if (!lastChoiceSlotExists()) return;
  // A pending load unwinds the loop; zero returns to the wait.
  if (owner_->showLoadDialog(kLastChoiceSlot) != 0) throw loadException(0);
}

bool WidgetGroup::quitQuestion(LoopState& state) {
  KTWorkerThread& engine = owner_->engine();
  EngineOwner* window = engine.owner;
  // Without a window there is no question to ask, and the loop goes on.
  if (!window) return false;
  if (window->messageBox(KTString(kQuitQuestion, -1), owner_->gameName(), platform::MB_YESNO) != platform::IDYES) {
    return false;
  }
  // The loop ends here with kTimeOut; the set exit event is seen by the engine's next wait.
  engine.exitEvent.set();
  engine.closing = 1;
  window->postMessage(kMessageClose, 0, 0);
  state.result = kTimeOut;
  return true;
}
