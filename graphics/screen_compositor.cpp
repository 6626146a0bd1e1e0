#include "graphics/screen_compositor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "foundation/game_settings.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_string.h"
#include "graphics/alpha_surface.h"
#include "graphics/blend_kernels.h"
#include "graphics/blits.h"
#include "graphics/dib_surface.h"
#include "graphics/picture_file.h"
#include "graphics/sine_table.h"
#include "graphics/sprite_composer.h"
#include "graphics/zoom_filters.h"
#include "platform/gdi/device_context.h"
#include "platform/sync/wait.h"
#include "platform/window/message_loop.h"
#include "platform/time/clock.h"

namespace {

bool isEmpty(const KTRect& r) { return r.right <= r.left || r.bottom <= r.top; }

KTRect intersect(const KTRect& a, const KTRect& b) {
  KTRect r;
  r.left = std::max(a.left, b.left);
  r.top = std::max(a.top, b.top);
  r.right = std::min(a.right, b.right);
  r.bottom = std::min(a.bottom, b.bottom);
  return isEmpty(r) ? KTRect() : r;
}

int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Brings a source coordinate of the transform into 0..size-1.
int64_t wrapInto(int64_t v, int64_t size) {
  if (v >= size) return v % size;
  if (v < 0) {
    v = v % size + size;
    if (v == size) v = 0;
  }
  return v;
}

bool drawable24(const DibImage* picture) {
  return picture && picture->bits() && picture->bitsPerPixel() == 24;
}

}  // namespace

// The window's frame, held while a redraw copies its rows into it from the back buffer, as the
// blit to the window copies them; what was copied is shown when it is let go.
class ScreenCompositor::WindowRows {
 public:
  WindowRows(ScreenCompositor& compositor, const KTRect& area) {
    if (!compositor.windowDC_ || !compositor.backBufferDC_ || compositor.backBufferDC_->drawTarget()) return;
    source_ = compositor.backBufferDC_->selectedBitmap();
    if (!source_ || source_->header().bitCount != 24) return;
    access_.emplace(*compositor.windowDC_);
    out_ = access_->section();
    if (!out_ || out_->header().bitCount != 24 || out_ == source_) {
      out_ = nullptr;
      return;
    }
    left_ = std::max<int64_t>(area.left, 0);
    right_ = std::min<int64_t>({area.right, source_->width(), out_->width()});
    rows_ = std::min(source_->rows(), out_->rows());
  }
  ~WindowRows() {
    if (out_ && bottom_ > top_) {
      access_->markDrawn({static_cast<int32_t>(left_), top_, static_cast<int32_t>(right_), bottom_});
    }
  }

  void copyRow(int32_t y) {
    if (!out_ || left_ >= right_ || y < 0 || y >= rows_) return;
    std::memcpy(out_->row(y) + left_ * 3, source_->row(y) + left_ * 3, static_cast<size_t>(right_ - left_) * 3);
    top_ = bottom_ > top_ ? std::min(top_, y) : y;
    bottom_ = std::max(bottom_, y + 1);
  }

 private:
  std::optional<platform::DrawAccess> access_;
  platform::DibSection* source_ = nullptr;
  platform::DibSection* out_ = nullptr;
  int64_t left_ = 0, right_ = 0;
  int32_t rows_ = 0, top_ = 0, bottom_ = 0;
};

ScreenCompositor::ScreenCompositor() { clear(); }

ScreenCompositor::~ScreenCompositor() {
  if (thread_ || holdsBackBufferLock_) stop();
}

void ScreenCompositor::start(platform::WindowHandle window, DibSurface* backBuffer) {
  if (thread_ || holdsBackBufferLock_) stop();
  // Held by this thread until stop; taken first, since this thread goes on taking the
  // compositor lock while it holds it.
  if (backBuffer) {
    backBuffer->lock.lock();
    holdsBackBufferLock_ = true;
  }
  {
    KTScopedLock guard(lock);
    window_ = window;
    backBuffer_ = backBuffer;
    const int32_t width = backBuffer ? backBuffer->width() : 0;
    const int32_t height = backBuffer ? backBuffer->height() : 0;
    if (backBuffer && width > 0) {
      work_.create(width, height, backBuffer->bitsPerPixel());
    } else {
      work_.release();
    }
    windowDC_ = window ? platform::getDC(window) : nullptr;
    backBufferDC_ = backBuffer ? backBuffer->deviceContext() : nullptr;
    screen_ = KTRect(0, 0, width, height);
  }
  {
    // Under the lock: pauseTimer and resumeTimer may come from other threads at any time.
    KTScopedLock guard(lock);
    runEvent_.create(true, false);
    stopEvent_.create(true, false);
  }
  // Cleared before the thread runs: its first tick comes at once and must not call the
  // callbacks of an earlier run, whose arguments may be gone.
  clearTimerCallbacks();
  thread_ = std::make_unique<KTThread>();
  platform::Thread* thread = thread_->start(&ScreenCompositor::timerThreadEntry, this, false);
  thread->setPriority(platform::ThreadPriority::kBelowNormal);
  thread->resume();
  resumeTimer();
}

void ScreenCompositor::stop() {
  pauseTimer();
  if (thread_) {
    stopEvent_.set();
    platform::Thread* thread = thread_->handle();
    if (thread && thread->stillActive()) platform::waitForSingleObject(*thread, platform::kInfinite);
    if (thread && thread->stillActive()) thread->terminate(0);
    thread_.reset();
    // A pauseTimer or resumeTimer that comes later finds no event and does nothing.
    KTScopedLock guard(lock);
    runEvent_.close();
    stopEvent_.close();
  }
  DibSurface* backBuffer;
  {
    KTScopedLock guard(lock);
    removeAllSprites();
    clear();
    windowDC_.reset();
    backBufferDC_ = nullptr;
    // The window owns the back buffer and may free it once the compositor has stopped.
    backBuffer = std::exchange(backBuffer_, nullptr);
    window_ = nullptr;
  }
  if (holdsBackBufferLock_ && backBuffer) backBuffer->lock.unlock();
  holdsBackBufferLock_ = false;
}

void ScreenCompositor::clear() {
  KTScopedLock guard(lock);
  screen_ = KTRect();
  displayDevice_ = nullptr;
  removeAllSprites();
}

void ScreenCompositor::pauseTimer() {
  // A tick already running holds the lock: wait for it, since the caller is about to change
  // pictures that the callbacks draw. A tick that takes the lock later finds the run event
  // reset and calls nothing. After stop the event is gone and nothing happens.
  KTScopedLock guard(lock);
  runEvent_.reset();
}

void ScreenCompositor::resumeTimer() {
  KTScopedLock guard(lock);
  runEvent_.set();
}

void ScreenCompositor::setTimerCallback(int32_t slot, TimerCallback callback, void* argument) {
  if (slot < 0 || slot >= kTimerSlots) return;
  KTScopedLock guard(lock);
  slots_[slot] = {callback, argument};
}

void ScreenCompositor::clearTimerCallback(int32_t slot) { setTimerCallback(slot, nullptr, nullptr); }

void ScreenCompositor::clearTimerCallbacks() {
  KTScopedLock guard(lock);
  slots_.fill({});
}

void ScreenCompositor::addSprite(int32_t z, AlphaSurface* picture, int32_t colourKey,
                                 int32_t frames, bool visible) {
  KTScopedLock guard(lock);
  auto sprite = std::make_unique<Sprite>();
  sprite->setPicture(picture, picture ? &picture->alphaPlane() : nullptr, colourKey, frames);
  sprite->z = z;
  sprite->visible = visible ? 1 : 0;
  sprites_[z] = std::move(sprite);
}

void ScreenCompositor::removeSprite(int32_t z) {
  KTScopedLock guard(lock);
  if (z == -1) {
    removeAllSprites();
  } else {
    sprites_.erase(z);
  }
}

void ScreenCompositor::removeAllSprites() { sprites_.clear(); }

Sprite* ScreenCompositor::findSprite(int32_t z) {
  KTScopedLock guard(lock);
  auto it = sprites_.find(z);
  return it == sprites_.end() ? nullptr : it->second.get();
}

void ScreenCompositor::moveSpriteBy(int32_t z, int32_t dx, int32_t dy) {
  KTScopedLock guard(lock);
  Sprite* sprite = findSprite(z);
  if (!sprite) return;
  moveSpriteTo(z, wrapAdd(sprite->rect.left, dx), wrapAdd(sprite->rect.top, dy));
}

void ScreenCompositor::moveSpriteTo(int32_t z, int32_t x, int32_t y) {
  KTScopedLock guard(lock);
  Sprite* sprite = findSprite(z);
  if (!sprite) return;
  if (sprite->visible) addDirty(sprite->rect);
  KTRect& r = sprite->rect;
  const int32_t width = static_cast<int32_t>(static_cast<uint32_t>(r.right) - static_cast<uint32_t>(r.left));
  const int32_t height = static_cast<int32_t>(static_cast<uint32_t>(r.bottom) - static_cast<uint32_t>(r.top));
  r = KTRect(x, y, width, height);
  addDirty(r);
}

void ScreenCompositor::setSpriteFrame(int32_t z, int32_t index, bool redraw) {
  if (z < 0) return;
  {
    KTScopedLock guard(lock);
    Sprite* sprite = findSprite(z);
    if (!sprite) return;
    if (sprite->visible) addDirty(sprite->rect);
    sprite->frameIndex = index;
  }
  invalidateSprite(z, redraw);
}

void ScreenCompositor::setSpriteOpacity(int32_t z, int32_t percent) {
  if (percent < 0) return;
  KTScopedLock guard(lock);
  Sprite* sprite = findSprite(z);
  if (!sprite) return;
  if (sprite->visible) addDirty(sprite->rect);
  sprite->opacity = std::min(percent, 100);
}

void ScreenCompositor::showSprite(int32_t z, bool redraw) { setVisibility(z, 1, redraw); }

void ScreenCompositor::hideSprite(int32_t z, bool redraw) { setVisibility(z, 0, redraw); }

void ScreenCompositor::setVisibility(int32_t z, int32_t visible, bool redraw) {
  {
    KTScopedLock guard(lock);
    Sprite* sprite = findSprite(z);
    if (!sprite) return;
    addDirty(sprite->rect);
    sprite->visible = visible;
  }
  invalidateSprite(z, redraw);
}

void ScreenCompositor::invalidate(const KTRect& rect, bool redraw) {
  {
    KTScopedLock guard(lock);
    addDirty(rect);
  }
  if (redraw) this->redraw();
}

void ScreenCompositor::invalidateSprite(int32_t z, bool redraw) {
  {
    KTScopedLock guard(lock);
    if (Sprite* sprite = findSprite(z)) addDirty(sprite->rect);
  }
  if (redraw) this->redraw();
}

void ScreenCompositor::addDirty(const KTRect& rect) {
  if (isEmpty(rect)) return;
  if (isEmpty(dirty_)) {
    dirty_ = rect;
    return;
  }
  dirty_.left = std::min(dirty_.left, rect.left);
  dirty_.top = std::min(dirty_.top, rect.top);
  dirty_.right = std::max(dirty_.right, rect.right);
  dirty_.bottom = std::max(dirty_.bottom, rect.bottom);
}

KTRect ScreenCompositor::takeClip() {
  KTRect clip = intersect(dirty_, screen_);
  dirty_ = KTRect();
  return clip;
}

KTRect ScreenCompositor::dirtyRect() {
  KTScopedLock guard(lock);
  return dirty_;
}

KTRect ScreenCompositor::screenRect() {
  KTScopedLock guard(lock);
  return screen_;
}

void ScreenCompositor::setDisplayDevice(DisplayDevice* device) {
  KTScopedLock guard(lock);
  displayDevice_ = device;
}

DisplayDevice* ScreenCompositor::displayDevice() {
  KTScopedLock guard(lock);
  return displayDevice_;
}

bool ScreenCompositor::backBufferReady() const {
  return drawable24(backBuffer_) && backBuffer_->width() == work_.width() &&
         backBuffer_->height() == work_.height();
}

void ScreenCompositor::drawSprites(DibImage& target, const KTRect& clip, bool skipTransparent,
                                   RowCopies copies) {
  SpriteComposer composer(target, clip, GameSettings::MMXUsed.load() != 0);
  for (auto& [z, sprite] : sprites_) {
    if (skipTransparent && sprite->opacity <= 0) continue;
    composer.add(*sprite);
  }
  const KTRect& area = composer.clip();
  if (isEmpty(area)) return;
  // Each row goes on to the back buffer and the window as soon as it is composed, while it is
  // still in the cache, rather than in one pass over the whole area afterwards.
  const bool toBackBuffer = copies != RowCopies::kNone && &target != backBuffer_;
  std::optional<WindowRows> window;
  if (copies == RowCopies::kBackBufferAndWindow) window.emplace(*this, area);
  const size_t bytes = static_cast<size_t>(area.right - area.left) * 3;
  // Pictures are stored bottom-up: the rows are taken from the bottom so that memory is walked
  // upward, as the processor's prefetchers expect.
  for (int32_t y = area.bottom; y-- > area.top;) {
    composer.composeRow(y);
    if (toBackBuffer) {
      std::memcpy(backBuffer_->pixelAddress(area.left, y), target.pixelAddress(area.left, y), bytes);
    }
    if (window) window->copyRow(y);
  }
}

DibImage* ScreenCompositor::drawableBackBuffer() {
  KTScopedLock guard(lock);
  return backBufferReady() ? backBuffer_ : nullptr;
}

void ScreenCompositor::blitToWindow(const KTRect& area) {
  // Done under the lock: other threads draw into the back buffer only while they hold it.
  KTScopedLock guard(lock);
  if (!windowDC_ || !backBufferDC_ || isEmpty(area)) return;
  platform::bitBlt(*windowDC_, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   *backBufferDC_, area.left, area.top, platform::SRCCOPY);
}

void ScreenCompositor::redraw() {
  KTScopedLock guard(lock);
  if (isEmpty(dirty_)) return;
  const KTRect clip = takeClip();
  if (isEmpty(clip) || !backBufferReady()) return;
  // Composed once: each row of the work surface is copied on to the back buffer and the window.
  drawSprites(work_, clip, true, RowCopies::kBackBufferAndWindow);
}

void ScreenCompositor::redrawDirect() {
  KTScopedLock guard(lock);
  if (isEmpty(dirty_)) return;
  const KTRect clip = takeClip();
  if (isEmpty(clip) || !backBufferReady()) return;
  drawSprites(*backBuffer_, clip, false, RowCopies::kBackBufferAndWindow);
}

void ScreenCompositor::transition(int32_t type, int32_t amount, const DibImage* picture) {
  KTScopedLock guard(lock);
  const KTRect clip = takeClip();
  if (!backBufferReady()) return;
  if (!isEmpty(clip)) drawSprites(work_, clip, false, RowCopies::kNone);

  const int32_t width = screen_.right;
  const int32_t height = screen_.bottom;
  KTRect blitArea = screen_;
  switch (type) {
    case kCrossFade:
      blendRect(work_, *backBuffer_, 0, 0, 0, 0, width, height, -2, amount);
      break;
    case kRuleWipe:
    case kPictureFade: {
      if (!picture || !picture->bits()) return;  // nothing to draw, nothing to blit
      // The rule kernel reads a byte a pixel: rows of fewer bits would run out.
      if (type == kRuleWipe && picture->bitsPerPixel() < 8) return;
      // A picture larger than the screen is cut to it.
      blitArea = intersect(KTRect(0, 0, picture->width(), picture->height()), screen_);
      const int32_t w = blitArea.right;
      const int32_t h = blitArea.bottom;
      if (type == kPictureFade) {
        blendRect(*picture, *backBuffer_, 0, 0, 0, 0, w, h, -2, amount);
      } else if (amount != 0) {
        const bool mmx = GameSettings::MMXUsed.load() != 0;
        const uint16_t level = static_cast<uint16_t>(4 * amount);
        for (int32_t y = 0; y < h; ++y) {
          uint8_t* out = backBuffer_->pixelAddress(0, y);
          const uint8_t* in = work_.pixelAddress(0, y);
          const uint8_t* rule = picture->pixelAddress(0, y);
          if (mmx) {
            blendRowRuleMmx(w, out, in, rule, level);
          } else {
            blendRowRule(w, out, in, rule, level);
          }
        }
      }
      break;
    }
    case kTransform:
      applyTransform(amount);
      break;
    case kStripes:
      if (amount != 0) {
        const int32_t k = amount / 8;
        const size_t bytes = static_cast<size_t>(width) * 3;
        for (int32_t y = 0; y < height; ++y) {
          if (y % 8 <= k) std::memcpy(backBuffer_->pixelAddress(0, y), work_.pixelAddress(0, y), bytes);
        }
      }
      break;
    default:
      break;
  }
  blitToWindow(blitArea);
}

void ScreenCompositor::applyTransform(int32_t degrees) {
  const int32_t width = screen_.right;
  const int32_t height = screen_.bottom;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  if (degrees == 0) {
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(backBuffer_->pixelAddress(0, y), work_.pixelAddress(0, y), rowBytes);
    }
    return;
  }
  const int64_t c = sine(degrees + 90) / 4;
  const int64_t s = sine(degrees) / 4;
  const int64_t d = c * (c - s);
  if (d == 0) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = backBuffer_->pixelAddress(0, y);
    for (int32_t x = 0; x < width; ++x, out += 3) {
      int64_t u = wrapInto((x * c + y * s) * 256 / d, width);
      int64_t v = wrapInto((y * c - x * s) * 256 / d, height);
      const uint8_t* in = work_.pixelAddress(static_cast<int32_t>(u), static_cast<int32_t>(v));
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
}

bool ScreenCompositor::writeThumbnail(int32_t percent, KTFile& file) {
  AlphaSurface thumbnail;
  {
    KTScopedLock guard(lock);
    if (!work_.bits()) return false;
    const int32_t width = static_cast<int32_t>(int64_t{percent} * work_.width() / 100);
    const int32_t height = static_cast<int32_t>(int64_t{percent} * work_.height() / 100);
    if (width <= 0 || height <= 0) return false;
    if (!thumbnail.create(width, height, work_.bitsPerPixel()) ||
        !thumbnail.alphaPlane().create(width, height, 8)) {
      return false;
    }
    thumbnail.alphaPlane().fill(nullptr, 255);
    if (percent == 100) {
      blendRect(work_, thumbnail, 0, 0, 0, 0, width, height, -2, 255);
    } else {
      downscaleAverage(thumbnail, percent, work_, 0, 0, width, height);
    }
  }
  return writePng(thumbnail, file);
}

uint32_t ScreenCompositor::timerThreadEntry(void* self) {
  auto* compositor = static_cast<ScreenCompositor*>(self);
  try {
    compositor->run();
  } catch (...) {
    // Whatever a callback raised ends the timer, its lock already released, with the box and
    // then the window's destruction. The box runs on the window's thread; stop releases it, so
    // a stop never waits for a box that nobody answers, and nothing is posted after a stop.
    const KTString text = caughtErrorBoxText();
    platform::Event* stop = compositor->stopEvent_.handle();
    platform::WindowHandle window;
    {
      KTScopedLock guard(compositor->lock);
      window = compositor->window_;
    }
    if (stop) {
      platform::ScopedCancelEvent cancel(*stop);
      showErrorBox(nullptr, text);
    } else {
      showErrorBox(nullptr, text);
    }
    if (window && stop && !stop->isSet()) platform::postMessage(window, platform::WM_DESTROY, 0, 0);
  }
  return 0;
}

void ScreenCompositor::runTimerCallbacks() {
  KTScopedLock guard(lock);
  // Paused between the wake-up and the lock: pauseTimer has returned, so nothing runs.
  if (!runEvent_.handle() || !runEvent_.handle()->isSet()) return;
  for (const Slot& slot : slots_) {
    if (slot.callback) slot.callback(slot.argument);
  }
}

void ScreenCompositor::run() {
  platform::Event* stop = stopEvent_.handle();
  platform::Event* running = runEvent_.handle();
  platform::Waitable* const wakeups[] = {stop, running};
  uint32_t deadline = platform::timeGetTime();
  bool late = false;
  for (;;) {
    if (!late) runTimerCallbacks();
    deadline += kTickMs;
    // In wrapping milliseconds: the deadline is ahead while the difference is positive.
    const int32_t ahead = static_cast<int32_t>(deadline - platform::timeGetTime());
    late = ahead <= 0;
    // The rest of the tick, cut short by stop.
    if (!late && platform::waitForSingleObject(*stop, static_cast<uint32_t>(ahead)) == platform::kWaitObject0) {
      return;
    }
    if (platform::waitForMultipleObjects(wakeups, platform::kInfinite) == platform::kWaitObject0) return;
  }
}
