// WidgetGroup: the widgets that can be chosen in the current state of the screen, and the modal
// select loop through which the engine thread waits for the user. The loop sleeps on the
// engine's events and turns the input the application window records (mouse, keys, wheel, the
// popup menu and the accelerators) into hovering, keyboard navigation with cursor warp and a
// chosen widget, runs the popup-menu and accelerator commands that belong to the running game,
// and returns a result. Each group owns a timer thread that signals a time-out (the automatic
// text advance).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/kt_critical_section.h"
#include "foundation/kt_event.h"
#include "foundation/kt_list.h"
#include "foundation/kt_string.h"
#include "foundation/kt_thread.h"
#include "ui/widget.h"

class KTWorkerThread;
class MessageWindowOwner;
class ScreenCompositor;

// What the select loop uses of the engine that owns the group. The engine implements it; tests
// use doubles.
class WidgetGroupOwner {
 public:
  virtual ~WidgetGroupOwner() = default;

  // The engine thread: the input mailbox, the events, the requests to the window.
  virtual KTWorkerThread& engine() = 0;
  // The screen and the text owner the members draw with; null when there is none.
  virtual ScreenCompositor* compositor() = 0;
  virtual MessageWindowOwner* textOwner() = 0;
  // The game's name: the caption of the quit question.
  virtual const KTString& gameName() const = 0;

  // The sound front end's voice-end and effect-end events; null without sound.
  virtual KTEvent* voiceEndEvent() = 0;
  virtual KTEvent* soundEndEvent() = 0;
  virtual bool voicePlaying() const = 0;
  virtual void setVoicePlaying(bool on) = 0;
  virtual bool soundPlaying() const = 0;
  virtual void setSoundPlaying(bool on) = 0;
  // A system sound by name (hover and click of the widgets).
  virtual void playSystemSe(const char* name) = 0;

  virtual bool autoMode() const = 0;
  virtual void setAutoMode(bool on) = 0;
  virtual bool skipWithoutDrawing() const = 0;
  virtual void setSelectActive(bool on) = 0;
  virtual uint32_t menuDisableMask() const = 0;
  virtual void setMenuDisableMask(uint32_t mask) = 0;

  // The main message window: whether it is shown, and its show and hide with the fade.
  virtual bool messageWindowVisible() const = 0;
  virtual void showMessageWindow() = 0;
  virtual void hideMessageWindow() = 0;

  // The skip switches.
  virtual void beginFastForward() = 0;
  virtual void beginSkip() = 0;
  // The backlog screen, run on the calling thread.
  virtual void showBacklog() = 0;
  // Requests the load of a slot (-1: the load screen chooses); non-zero when a load is pending.
  virtual int32_t showLoadDialog(int32_t slot) = 0;
  // Back to the title; leaves by loadException.
  virtual void restart() = 0;
};

class WidgetGroup : public WidgetHost {
 public:
  // Results of select besides a widget's value.
  static constexpr int32_t kNothing = 0;
  static constexpr int32_t kEscape = -1;
  static constexpr int32_t kTimeOut = -2;
  static constexpr int32_t kSoundEnd = -3;

  // Input codes of the mailbox.
  static constexpr int32_t kMouseMove = 0;
  static constexpr int32_t kLeftButton = 1;
  static constexpr int32_t kRightButton = 2;
  static constexpr int32_t kEnter = 13;
  static constexpr int32_t kShift = 16;
  static constexpr int32_t kEscapeKey = 27;
  static constexpr int32_t kSpace = 32;
  static constexpr int32_t kLeft = 37;
  static constexpr int32_t kUp = 38;
  static constexpr int32_t kRight = 39;
  static constexpr int32_t kDown = 40;
  static constexpr int32_t kMenuKey = 93;
  static constexpr int32_t kWheelToward = 256;
  static constexpr int32_t kWheelAway = 512;

  // Popup-menu items and accelerator commands.
  static constexpr int32_t kMenuCancel = 40019;
  static constexpr int32_t kMenuSkip = 40015;
  static constexpr int32_t kMenuAuto = 40021;
  static constexpr int32_t kMenuLastChoice = 40017;
  static constexpr int32_t kMenuLog = 40016;
  static constexpr int32_t kMenuSave = 40011;
  static constexpr int32_t kMenuLoad = 40012;
  static constexpr int32_t kMenuSettings = 40013;
  static constexpr int32_t kMenuFullScreen = 40014;
  static constexpr int32_t kMenuTitle = 40020;
  static constexpr int32_t kMenuQuit = 40018;
  static constexpr int32_t kCommandSave = 40001;
  static constexpr int32_t kCommandLoad = 40002;
  static constexpr int32_t kCommandSettings = 40003;
  static constexpr int32_t kCommandFullScreen = 40004;
  static constexpr int32_t kCommandSkip = 40005;
  static constexpr int32_t kCommandLog = 40006;
  static constexpr int32_t kCommandLastChoice = 40007;
  static constexpr int32_t kCommandAuto = 40022;
  static constexpr int32_t kCommandE = 40023;
  // menuDisableMask: back to the last choice.
  static constexpr uint32_t kMaskLastChoice = 0x40;
  // The automatic save made at a choice.
  static constexpr int32_t kLastChoiceSlot = 99;

  explicit WidgetGroup(WidgetGroupOwner* owner = nullptr);
  // Stops the timer thread.
  ~WidgetGroup() override;
  WidgetGroup(const WidgetGroup&) = delete;
  WidgetGroup& operator=(const WidgetGroup&) = delete;

  // Gives the group its owner, whose exit event ends the countdowns; no countdown is armed; the
  // timer thread is started when it does not run.
  void start(WidgetGroupOwner* owner);
  // Ends the timer thread (without waiting out a countdown), empties the list (owned members
  // deleted) and forgets the selection.
  void stop();

  // -1 empties the list; otherwise every member with that id leaves it (deleted when owned).
  void removeById(int32_t id);
  // Takes one member out of the list (deleted when owned).
  void removeMember(Widget* widget);
  // The first member with that id; null for a negative id or none.
  Widget* findById(int32_t id);
  // The compositor redraws.
  void refresh();
  // With warp on, the mouse pointer goes to the centre of the widget's rectangle.
  void warpCursorTo(const Widget& widget);
  // The nearest shown and enabled member before / after the hovered one, wrapping around;
  // null when there is none.
  Widget* previousWidget();
  Widget* nextWidget();
  // Hovers the first shown and enabled member under the mouse point that is not hovered yet,
  // then cancels the countdown.
  void updateHover();

  // Starts (or restarts) a countdown of ms milliseconds; -1 waits without limit.
  void startTimer(int32_t ms);
  // Forgets the countdown's time; one already running still ends and signals.
  void cancelTimer();

  // The select loop: the chosen widget's value, kNothing, kEscape, kTimeOut or kSoundEnd. Exit
  // and load leave by exitException and loadException.
  int32_t select(bool waitVoiceEnd, bool waitSoundEnd);

  // WidgetHost.
  void addMember(Widget* widget, bool owned) override;
  ScreenCompositor* compositor() override;
  MessageWindowOwner* game() override;

  WidgetGroupOwner* owner() const { return owner_; }
  KTList<Widget>& widgets() { return widgets_; }
  Widget* selected() const { return selected_; }
  void clearSelection() { selected_ = nullptr; }
  int32_t hovered() const { return hovered_; }
  void setWheelTargets(int32_t back, int32_t forward) {
    wheelBack_ = back;
    wheelForward_ = forward;
  }
  int32_t wheelBack() const { return wheelBack_; }
  int32_t wheelForward() const { return wheelForward_; }
  // The timer thread; null before start and after stop.
  platform::Thread* timerThreadHandle() const { return thread_ ? thread_->handle() : nullptr; }

  // Keyboard navigation moves the pointer.
  int32_t warp = 1;

 private:
  using Node = KTList<Widget>::Node;
  struct LoopState;

  static uint32_t timerThreadEntry(void* self);
  // The countdown thread's body.
  void timerThread();
  // Acts on the input code; true when the loop ends.
  bool handleInput(LoopState& state);
  bool handleMouseMove(int32_t x, int32_t y);
  bool choose(Widget* widget, LoopState& state);
  void navigate(bool forward);
  bool handleWheel(int32_t target, bool forward, LoopState& state);
  bool handlePopupMenu(LoopState& state);
  bool handleCommand(LoopState& state);
  bool runSkip(LoopState& state);
  bool toggleAutoMode(LoopState& state);
  void startAutoAdvance();
  void returnToLastChoice();
  bool quitQuestion(LoopState& state);
  void playSound(const char* name);
  Widget* walk(bool forward);
  void forgetWalk() { walkPosition_ = nullptr; }

  WidgetGroupOwner* owner_ = nullptr;
  KTList<Widget> widgets_;
  int32_t hovered_ = -1;
  Widget* selected_ = nullptr;
  // Where the last walk over the list stopped; null before the first member.
  Node* walkPosition_ = nullptr;
  std::unique_ptr<KTThread> thread_;
  std::atomic<int32_t> running_{1};
  KTEvent arm_;
  KTEvent elapsed_;
  // Guarded by lock_, with the arm event's transitions and the exit event.
  int32_t timeout_ = 0;
  KTCriticalSection lock_;
  // The owner's exit event, held so that the thread may wait on it whichever of the two goes
  // first.
  std::shared_ptr<platform::Event> exitHandle_;
  int32_t wheelBack_ = -1;
  int32_t wheelForward_ = -1;
};

// True when slot 99's thumbnail and state file are on disk.
bool lastChoiceSlotExists();
