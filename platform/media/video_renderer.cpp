#include "platform/media/video_renderer.h"

#include <algorithm>
#include <vector>

#include "platform/text/cp932.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"

namespace platform {
namespace {

// Pictures decoded ahead of the clock: enough to ride out a late wake-up of the decoding thread,
// which is woken when half of them are left.
// The decoder keeps the packets of an interleaved stream, not pictures, so the sound never waits
// for room here.
constexpr size_t kQueuedFrames = 8;
constexpr std::string_view kVideoWindowClass = "VideoRenderer";

std::mutex& registryLock() {
  static std::mutex m;
  return m;
}
std::vector<VideoRenderer*>& registry() {
  static std::vector<VideoRenderer*> r;
  return r;
}

bool isMouseMessage(uint32_t message) {
  return (message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) || message == WM_MOUSEWHEEL;
}

bool isKeyMessage(uint32_t message) { return message >= WM_KEYDOWN && message <= WM_SYSCHAR; }

// The video window hands its input to the drain: a mouse position moves from the video window's
// client coordinates into the drain's.
intptr_t videoWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!isMouseMessage(message) && !isKeyMessage(message)) return defWindowProc(window, message, wParam, lParam);
  WindowHandle drain;
  bool hideCursor = false;
  {
    std::lock_guard l(registryLock());
    for (VideoRenderer* r : registry()) {
      const VideoRenderer::WindowState w = r->window();
      if (w.handle == window) {
        drain = w.drain;
        hideCursor = w.cursorHidden;
        break;
      }
    }
  }
  if (message == WM_MOUSEMOVE && hideCursor) setCursor(0);
  if (!drain) return 0;
  if (isMouseMessage(message) && message != WM_MOUSEWHEEL) {
    // The wheel carries screen coordinates; the others the window's client coordinates.
    const PixelPoint client{int16_t(uint32_t(lParam) & 0xFFFF), int16_t((uint32_t(lParam) >> 16) & 0xFFFF)};
    const PixelPoint at = screenToClient(drain, clientToScreen(window, client));
    lParam = intptr_t((uint32_t(uint16_t(at.y)) << 16) | uint16_t(at.x));
  }
  postMessage(drain, message, wParam, lParam);
  return 0;
}

void registerVideoWindowClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WindowClass c;
    c.name = std::string(kVideoWindowClass);
    c.procedure = videoWindowProc;
    c.background = 0;  // black until the first picture
    registerClass(c);
  });
}

}  // namespace

// A picture handed to the video window unconverted, scaled to the window's size when written.
class VideoRenderer::HeldPicture final : public FrameBuffer::Picture {
 public:
  HeldPicture(VideoFrame frame, std::shared_ptr<PictureConverter> converter, int32_t width, int32_t height)
      : frame_(std::move(frame)), converter_(std::move(converter)), width_(width), height_(height) {}
  bool write(uint8_t* out, int32_t stride, bool xrgb) override {
    return converter_->convert(frame_, out, stride, width_, height_,
                               xrgb ? PictureConverter::Pixels::kXrgb32 : PictureConverter::Pixels::kBgr24);
  }

 private:
  const VideoFrame frame_;
  const std::shared_ptr<PictureConverter> converter_;
  const int32_t width_, height_;
};

VideoRenderer::VideoRenderer(int32_t width, int32_t height, ClockWait waitUntil, std::function<void()> onEnd)
    : width_(width), height_(height), waitUntil_(std::move(waitUntil)), onEnd_(std::move(onEnd)) {
  window_.width = width;
  window_.height = height;
  window_.style = int32_t(WS_CHILD | WS_CLIPSIBLINGS);
  std::lock_guard l(registryLock());
  registry().push_back(this);
}

VideoRenderer::~VideoRenderer() {
  stop();
  {
    std::lock_guard l(registryLock());
    std::erase(registry(), this);
  }
  const WindowHandle handle = window_.handle;
  // Only its own thread destroys a window; from any other the window is asked to close.
  if (handle && !destroyWindow(handle)) postMessage(handle, WM_CLOSE, 0, 0);
}

void VideoRenderer::start() {
  std::lock_guard l(lock_);
  if (thread_) return;
  stopping_ = false;
  thread_ = Thread::start([this] { return presentLoop(); }, true);
}

void VideoRenderer::stop() {
  std::shared_ptr<Thread> thread;
  {
    std::lock_guard l(lock_);
    stopping_ = true;
    cancelWait_ = true;
    thread = std::move(thread_);
    changed_.notify_all();
  }
  if (thread) thread->join();
}

bool VideoRenderer::push(VideoFrame&& frame) {
  std::unique_lock l(lock_);
  // A full queue takes pictures again once half of it has been shown, so the decoder runs for
  // several pictures at a time rather than waking for each one shown.
  if (queue_.size() >= kQueuedFrames) room_.wait(l, [&] { return cancelled_ || queue_.size() <= kQueuedFrames / 2; });
  if (cancelled_) return false;
  queue_.push_back(std::move(frame));
  // The presenting thread is woken only when it has something to do: on the sound's clock it
  // rarely has.
  const bool wake = threadHasWork();
  l.unlock();
  if (wake) changed_.notify_all();
  return true;
}

void VideoRenderer::endOfStream() {
  std::lock_guard l(lock_);
  eos_ = true;
  changed_.notify_all();
}

void VideoRenderer::flush() {
  std::lock_guard l(lock_);
  ++flushes_;
  clockNow_ = -1;
  soundEnded_ = false;
  queue_.clear();
  eos_ = false;
  endReported_ = false;
  shownSinceFlush_ = false;
  cancelWait_ = true;
  changed_.notify_all();
  room_.notify_all();
}

void VideoRenderer::cancelPushes() {
  std::lock_guard l(lock_);
  cancelled_ = true;
  room_.notify_all();
}

void VideoRenderer::resumePushes() {
  std::lock_guard l(lock_);
  cancelled_ = false;
}

void VideoRenderer::setRunning(bool running) {
  std::lock_guard l(lock_);
  running_ = running;
  changed_.notify_all();
}

void VideoRenderer::setSink(std::shared_ptr<VideoFrameSink> sink) {
  std::lock_guard l(lock_);
  sink_ = std::move(sink);
}

VideoRenderer::WindowState VideoRenderer::window() const {
  std::lock_guard l(lock_);
  return window_;
}

void VideoRenderer::updateWindow(const std::function<void(WindowState&)>& change) {
  {
    std::lock_guard l(lock_);
    change(window_);
  }
  syncWindow();
}

void VideoRenderer::syncWindow() {
  WindowState w = window();
  if (w.handle && (!w.owner || !isWindow(w.handle) || parentOf(w.handle) != w.owner)) {
    if (isWindow(w.handle) && !destroyWindow(w.handle)) postMessage(w.handle, WM_CLOSE, 0, 0);
    w.handle = nullptr;
  }
  // The style asked for, visible as the state says.
  const uint32_t style = (uint32_t(w.style) & ~WS_VISIBLE) | (w.visible ? WS_VISIBLE : 0);
  if (!w.handle && w.owner && isWindow(w.owner)) {
    registerVideoWindowClass();
    CreateWindowParams params;
    params.className = kVideoWindowClass;
    const std::string title = cp932::fromUtf16(w.caption);
    params.title = title;
    params.style = style;
    params.x = w.x;
    params.y = w.y;
    params.width = w.width;
    params.height = w.height;
    params.parent = w.owner;
    w.handle = createWindow(params);
  } else if (w.handle) {
    const std::string title = cp932::fromUtf16(w.caption);
    if (windowText(w.handle) != title) setWindowText(w.handle, title);
    const PixelRect at = windowRect(w.handle);
    if (at.left != w.x || at.top != w.y || at.right - at.left != w.width || at.bottom - at.top != w.height) {
      moveWindow(w.handle, w.x, w.y, std::max(w.width, 0), std::max(w.height, 0), true);
    }
    // The window's own visibility, whatever its owner's.
    const uint32_t current = uint32_t(getWindowLong(w.handle, GWL_STYLE));
    if ((current & ~WS_VISIBLE) != (style & ~WS_VISIBLE)) {
      setWindowLong(w.handle, GWL_STYLE, intptr_t((style & ~WS_VISIBLE) | (current & WS_VISIBLE)));
    }
    if (((current & WS_VISIBLE) != 0) != w.visible) showWindow(w.handle, w.visible ? SW_SHOWNA : SW_HIDE);
  }
  std::lock_guard l(lock_);
  window_.handle = w.handle;
}

bool VideoRenderer::threadHasWork() const {
  if (!waitUntil_) {
    // On the sound's clock the clock shows what becomes due, on its own thread; this thread
    // shows the first picture after a flush while paused, and what is due when it comes (a
    // late picture, or any once the sound has ended and its clock stands still).
    if (queue_.empty()) return eos_ && !endReported_ && running_ && soundEnded_;
    if (!running_) return !shownSinceFlush_;
    return soundEnded_ || queue_.front().start <= clockNow_;
  }
  if (queue_.empty()) return eos_ && !endReported_ && running_;
  return running_ || !shownSinceFlush_;
}

VideoFrame VideoRenderer::takeFront() {
  VideoFrame frame = std::move(queue_.front());
  queue_.pop_front();
  if (queue_.size() <= kQueuedFrames / 2) room_.notify_all();
  return frame;
}

void VideoRenderer::show(const VideoFrame& frame, uint64_t serial) {
  std::shared_ptr<VideoFrameSink> sink;
  {
    std::lock_guard l(lock_);
    if (serial != flushes_) return;  // flushed since it was taken
    shownSinceFlush_ = true;
    sink = sink_;
  }
  drawIntoWindow(frame);
  lastStart_ = frame.start;
  if (sink) sink->present(frame);
}

uint32_t VideoRenderer::presentLoop() {
  for (;;) {
    {
      std::unique_lock l(lock_);
      changed_.wait(l, [&] { return stopping_ || threadHasWork(); });
      if (stopping_) return 0;
    }
    std::lock_guard present(presentLock_);
    VideoFrame frame;
    bool wait = false;
    uint64_t serial = 0;
    {
      std::unique_lock l(lock_);
      if (stopping_) return 0;
      if (!threadHasWork()) continue;  // the clock came first
      if (queue_.empty()) {
        endReported_ = true;
        l.unlock();
        if (onEnd_) onEnd_();
        continue;
      }
      // A flush done before this frame was taken cancels nothing of it.
      cancelWait_ = false;
      frame = takeFront();
      wait = waitUntil_ && (shownSinceFlush_ || running_);
      serial = flushes_;
    }
    if (wait && !waitUntil_(frame.start, cancelWait_)) {
      if (stopping_) return 0;
      continue;  // flushed while it waited
    }
    show(frame, serial);
  }
}

void VideoRenderer::clockMoved(ReferenceTime now, bool soundEnded) {
  std::lock_guard present(presentLock_);
  for (;;) {
    VideoFrame frame;
    uint64_t serial = 0;
    {
      std::unique_lock l(lock_);
      if (stopping_ || !running_) return;
      clockNow_ = now;
      soundEnded_ = soundEnded;
      if (queue_.empty()) {
        if (!eos_ || endReported_) return;
        endReported_ = true;
        l.unlock();
        if (onEnd_) onEnd_();
        return;
      }
      if (!soundEnded && queue_.front().start > now) return;
      frame = takeFront();
      serial = flushes_;
    }
    show(frame, serial);
  }
}

void VideoRenderer::drawIntoWindow(const VideoFrame& frame) {
  const WindowState w = window();
  if (!w.handle || frame.width <= 0 || frame.height <= 0) return;
  std::shared_ptr<FrameBuffer> buffer = frameBufferOf(w.handle);
  if (!buffer) return;
  FrameBuffer& target = *buffer;
  const int32_t width = target.width(), height = target.height();
  if (width <= 0 || height <= 0) return;
  FrameBuffer::Access access(target);
  if (access.showsXrgb()) {
    // Converted by the presenter straight into the pixels it shows. Its conversions all run
    // under this buffer's lock; a buffer of another window gets one of its own.
    if (heldFor_.lock() != buffer || !heldConverter_) {
      heldConverter_ = std::make_shared<PictureConverter>();
      heldFor_ = buffer;
    }
    access.holdPicture(std::make_shared<HeldPicture>(frame, heldConverter_, width, height));
  } else if (!converter_.convert(frame, access.row(0), target.stride(), width, height)) {
    return;
  }
  access.markDirty(PixelRect{0, 0, width, height});
}

VideoRenderer* findVideoWindow(WindowHandle owner, std::string_view className, std::u16string_view caption) {
  if (className != kVideoWindowClass) return nullptr;
  std::lock_guard l(registryLock());
  for (VideoRenderer* r : registry()) {
    const VideoRenderer::WindowState w = r->window();
    if (w.owner == owner && w.caption == caption) return r;
  }
  return nullptr;
}

}  // namespace platform
