#include "platform/media/video_renderer.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/window/window.h"

namespace platform {
namespace {

constexpr size_t kQueuedFrames = 64;

std::mutex& registryLock() {
  static std::mutex m;
  return m;
}
std::vector<VideoRenderer*>& registry() {
  static std::vector<VideoRenderer*> r;
  return r;
}

}  // namespace

VideoRenderer::VideoRenderer(int32_t width, int32_t height, ClockWait waitUntil, std::function<void()> onEnd)
    : width_(width), height_(height), waitUntil_(std::move(waitUntil)), onEnd_(std::move(onEnd)) {
  window_.width = width;
  window_.height = height;
  std::lock_guard l(registryLock());
  registry().push_back(this);
}

VideoRenderer::~VideoRenderer() {
  stop();
  sws_freeContext(scaler_);
  std::lock_guard l(registryLock());
  std::erase(registry(), this);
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
  changed_.wait(l, [&] { return cancelled_ || queue_.size() < kQueuedFrames; });
  if (cancelled_) return false;
  queue_.push_back(std::move(frame));
  changed_.notify_all();
  return true;
}

void VideoRenderer::endOfStream() {
  std::lock_guard l(lock_);
  eos_ = true;
  changed_.notify_all();
}

void VideoRenderer::flush() {
  std::lock_guard l(lock_);
  queue_.clear();
  eos_ = false;
  endReported_ = false;
  shownSinceFlush_ = false;
  cancelWait_ = true;
  changed_.notify_all();
}

void VideoRenderer::cancelPushes() {
  std::lock_guard l(lock_);
  cancelled_ = true;
  changed_.notify_all();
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

VideoFrame VideoRenderer::lastFrame() const {
  std::lock_guard l(lock_);
  return last_;
}

VideoRenderer::WindowState VideoRenderer::window() const {
  std::lock_guard l(lock_);
  return window_;
}

void VideoRenderer::updateWindow(const std::function<void(WindowState&)>& change) {
  std::lock_guard l(lock_);
  change(window_);
}

uint32_t VideoRenderer::presentLoop() {
  for (;;) {
    VideoFrame frame;
    bool wait = false;
    {
      std::unique_lock l(lock_);
      changed_.wait(l, [&] {
        return stopping_ || (!queue_.empty() && (running_ || !shownSinceFlush_)) ||
               (queue_.empty() && eos_ && !endReported_ && running_);
      });
      if (stopping_) return 0;
      if (queue_.empty()) {
        endReported_ = true;
        l.unlock();
        if (onEnd_) onEnd_();
        continue;
      }
      // A flush done before this frame was taken cancels nothing of it.
      cancelWait_ = false;
      frame = std::move(queue_.front());
      queue_.pop_front();
      wait = shownSinceFlush_ || running_;
      changed_.notify_all();
    }
    if (wait && !waitUntil_(frame.start, cancelWait_)) {
      if (stopping_) return 0;
      continue;  // flushed while it waited
    }
    std::shared_ptr<VideoFrameSink> sink;
    {
      std::lock_guard l(lock_);
      if (cancelWait_) continue;
      last_ = frame;
      lastStart_ = frame.start;
      shownSinceFlush_ = true;
      sink = sink_;
    }
    drawIntoOwner(frame);
    if (sink) sink->present(frame);
  }
}

void VideoRenderer::drawIntoOwner(const VideoFrame& frame) {
  const WindowState w = window();
  if (!w.owner || !w.visible || w.width <= 0 || w.height <= 0 || frame.width <= 0 || frame.height <= 0) return;
  std::unique_ptr<WindowDC> dc = getDC(w.owner);
  if (!dc) return;
  const uint8_t* pixels = frame.bgr.data();
  int32_t stride = frame.width * 3;
  if (w.width != frame.width || w.height != frame.height) {
    scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, AV_PIX_FMT_BGR24, w.width, w.height,
                                   AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return;
    scaled_.resize(size_t(w.width) * size_t(w.height) * 3);
    const uint8_t* src[1] = {frame.bgr.data()};
    const int srcStride[1] = {frame.width * 3};
    uint8_t* dst[1] = {scaled_.data()};
    const int dstStride[1] = {w.width * 3};
    sws_scale(scaler_, src, srcStride, 0, frame.height, dst, dstStride);
    pixels = scaled_.data();
    stride = w.width * 3;
  }
  std::shared_ptr<FrameBuffer> buffer = frameBufferOf(w.owner);
  if (!buffer) return;
  FrameBuffer& target = *buffer;
  const int32_t left = std::max(w.x, 0), top = std::max(w.y, 0);
  const int32_t right = std::min(w.x + w.width, target.width()), bottom = std::min(w.y + w.height, target.height());
  if (right <= left || bottom <= top) return;
  FrameBuffer::Access access(target);
  for (int32_t y = top; y < bottom; ++y) {
    std::memcpy(access.row(y) + size_t(left) * 3, pixels + size_t(y - w.y) * size_t(stride) + size_t(left - w.x) * 3,
                size_t(right - left) * 3);
  }
  access.markDirty(PixelRect{left, top, right, bottom});
}

VideoRenderer* findVideoWindow(WindowHandle owner, std::string_view className, std::u16string_view caption) {
  if (className != "VideoRenderer") return nullptr;
  std::lock_guard l(registryLock());
  for (VideoRenderer* r : registry()) {
    const VideoRenderer::WindowState w = r->window();
    if (w.owner == owner && w.caption == caption) return r;
  }
  return nullptr;
}

}  // namespace platform
