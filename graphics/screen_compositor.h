// ScreenCompositor: keeps every element of the screen as a Sprite ordered by z key, collects what
// changed in one dirty rectangle, and on request composes the sprites of that rectangle into a
// work surface, copies the result into the window's back buffer and blits it to the window. It
// draws the steps of the screen transitions, writes the save thumbnails, and runs a timer thread
// that calls up to six installed callbacks every 100 ms under its lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "foundation/kt_critical_section.h"
#include "foundation/kt_event.h"
#include "foundation/kt_rect.h"
#include "foundation/kt_thread.h"
#include "graphics/dib_image.h"
#include "graphics/sprite.h"
#include "platform/window/window.h"

class AlphaSurface;
class DibSurface;
class DisplayDevice;
class KTFile;

class ScreenCompositor {
 public:
  using TimerCallback = void (*)(void* argument);
  static constexpr int32_t kTimerSlots = 6;
  static constexpr uint32_t kTickMs = 100;

  // Transition types.
  static constexpr int32_t kCrossFade = 0;
  static constexpr int32_t kRuleWipe = 1;
  static constexpr int32_t kTransform = 2;
  static constexpr int32_t kPictureFade = 3;
  static constexpr int32_t kStripes = 4;

  ScreenCompositor();
  // Stops a compositor still started.
  virtual ~ScreenCompositor();
  ScreenCompositor(const ScreenCompositor&) = delete;
  ScreenCompositor& operator=(const ScreenCompositor&) = delete;

  // On the user-interface thread, which holds backBuffer's lock from here to stop. window may
  // be null: the compositor then draws into the back buffer only. Starts the timer thread below
  // normal priority, running.
  void start(platform::WindowHandle window, DibSurface* backBuffer);
  // On the thread that started, after the engine thread has stopped: ends the timer thread,
  // removes every sprite, releases the window's context and the back buffer's lock.
  void stop();
  // Empties the screen rectangle, forgets the display device, removes every sprite.
  void clear();
  // The timer's callbacks stop running. Returns once a tick in progress has finished. Both do
  // nothing while the compositor is stopped.
  void pauseTimer();
  void resumeTimer();

  // Slots 0 to 5; others are ignored.
  void setTimerCallback(int32_t slot, TimerCallback callback, void* argument);
  void clearTimerCallback(int32_t slot);
  void clearTimerCallbacks();

  // Replaces the sprite of key z by a hidden (unless visible) one showing picture with its own
  // alpha plane, at (0, 0). The picture must outlive the sprite. Nothing is marked dirty.
  void addSprite(int32_t z, AlphaSurface* picture, int32_t colourKey, int32_t frames, bool visible);
  // z = -1 removes every sprite. Nothing is marked dirty.
  void removeSprite(int32_t z);
  // Null when key z holds no sprite. The sprite is the compositor's: change it under the lock.
  Sprite* findSprite(int32_t z);
  void moveSpriteBy(int32_t z, int32_t dx, int32_t dy);
  void moveSpriteTo(int32_t z, int32_t x, int32_t y);
  void setSpriteFrame(int32_t z, int32_t index, bool redraw);
  // Percent above 100 counts as 100; below 0 nothing happens. No redraw.
  void setSpriteOpacity(int32_t z, int32_t percent);
  void showSprite(int32_t z, bool redraw);
  void hideSprite(int32_t z, bool redraw);
  void invalidate(const KTRect& rect, bool redraw);
  void invalidateSprite(int32_t z, bool redraw);

  // Composes the dirty rectangle through the work surface into the back buffer and blits it.
  void redraw();
  // As redraw, drawing the sprites straight into the back buffer (also those of opacity 0).
  void redrawDirect();
  // One step of a transition toward the scene of the sprites (see the type constants); picture
  // is the rule (type 1) or the picture faded to (type 3).
  void transition(int32_t type, int32_t amount, const DibImage* picture);
  // Writes the work surface scaled to percent as a PNG with an opaque alpha channel. False when
  // nothing was written.
  bool writeThumbnail(int32_t percent, KTFile& file);

  void setDisplayDevice(DisplayDevice* device);
  DisplayDevice* displayDevice();

  // What the compositor holds, for its users and tests.
  KTRect dirtyRect();
  KTRect screenRect();
  DibImage& workSurface() { return work_; }
  // The back buffer for drawing into it under the lock: null unless the compositor is started
  // on a 24-bit back buffer of the work surface's size.
  DibImage* drawableBackBuffer();
  // Blits the area of the back buffer to the window (nothing without one), under the lock.
  void blitToWindow(const KTRect& area);
  // Null until start and after stop.
  const KTThread* timerThread() const { return thread_.get(); }

  // Guards the sprites, the rectangles, the work surface, the drawing into the back buffer and
  // the timer slots. Re-entrant: the timer's callbacks run with it held and may take it again.
  KTCriticalSection lock;

 protected:
  // The timer thread's body: every 100 ms, unless the tick before was late, calls the installed
  // slots in order under the lock; then waits while paused; ends on stop.
  virtual void run();
  // One tick: the installed slots in order under the lock, unless the timer is paused.
  void runTimerCallbacks();
  // Set by stop; the timer thread ends when it is.
  platform::Event* stopEvent() { return stopEvent_.handle(); }

 private:
  struct Slot {
    TimerCallback callback = nullptr;
    void* argument = nullptr;
  };
  static uint32_t timerThreadEntry(void* self);
  void setVisibility(int32_t z, int32_t visible, bool redraw);

  // Lock held for all of these.
  void addDirty(const KTRect& rect);
  // The dirty rectangle cut to the screen; the dirty rectangle is emptied.
  KTRect takeClip();
  // Where drawSprites copies each composed row besides target: nowhere, or the back buffer
  // (unless it is the target) and then the window.
  enum class RowCopies { kNone, kBackBufferAndWindow };
  class WindowRows;
  // Draws the visible sprites with pictures that meet clip into target, in ascending z.
  void drawSprites(DibImage& target, const KTRect& clip, bool skipTransparent, RowCopies copies);
  bool backBufferReady() const;
  void applyTransform(int32_t degrees);
  void removeAllSprites();

  platform::WindowHandle window_ = nullptr;
  DibSurface* backBuffer_ = nullptr;
  DisplayDevice* displayDevice_ = nullptr;
  KTRect dirty_;
  std::map<int32_t, std::unique_ptr<Sprite>> sprites_;
  KTRect screen_;
  DibImage work_;
  std::array<Slot, kTimerSlots> slots_{};

  std::unique_ptr<KTThread> thread_;
  KTEvent runEvent_;
  KTEvent stopEvent_;
  // The window's context, taken by start; the back buffer's own, recorded by start.
  std::unique_ptr<platform::WindowDC> windowDC_;
  platform::DeviceContext* backBufferDC_ = nullptr;
  bool holdsBackBufferLock_ = false;
};
