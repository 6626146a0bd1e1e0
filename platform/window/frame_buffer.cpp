#include "platform/window/frame_buffer.h"

#include <algorithm>

#include "platform/gdi/bitmap_info.h"

namespace platform {

namespace {

// Kept small enough that stride × height fits the int32 arithmetic of the callers.
constexpr int32_t kMaxSide = 16384;

int32_t side(int32_t n) { return std::clamp(n, 0, kMaxSide); }

// A top-down 24-bit header: row 0 is the top row.
BitmapInfoHeader topDown(int32_t width, int32_t height) {
  return {40, width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
}

}  // namespace

FrameBuffer::FrameBuffer(int32_t width, int32_t height)
    : width_(side(width)),
      height_(side(height)),
      stride_(static_cast<int32_t>(dibStride(width_, 24))),
      section_(topDown(width_, height_), {}, DIB_RGB_COLORS, static_cast<size_t>(stride_) * height_) {}

FrameBuffer::Access::Access(FrameBuffer& buffer) : buffer_(buffer), lock_(buffer.mutex_) {}

FrameBuffer::Access::~Access() {
  std::shared_ptr<const std::function<void()>> notifier;
  if (becameDirty_) notifier = buffer_.notifier_;
  lock_.unlock();
  if (notifier && *notifier) (*notifier)();
}

void FrameBuffer::Access::markDirty(const PixelRect& rect) {
  PixelRect cut{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, buffer_.width_),
                std::min(rect.bottom, buffer_.height_)};
  if (cut.empty()) return;
  PixelRect& dirty = buffer_.dirty_;
  if (dirty.empty()) {
    dirty = cut;
    becameDirty_ = true;
    return;
  }
  dirty = {std::min(dirty.left, cut.left), std::min(dirty.top, cut.top),
           std::max(dirty.right, cut.right), std::max(dirty.bottom, cut.bottom)};
}

PixelRect FrameBuffer::Access::takeDirty() {
  PixelRect taken = buffer_.dirty_;
  buffer_.dirty_ = {};
  becameDirty_ = false;
  return taken;
}

void FrameBuffer::writeHeldPicture() {
  const std::shared_ptr<Picture> picture = std::move(held_);
  picture->write(section_.row(0), stride_, false);
}

void FrameBuffer::setDirtyNotifier(std::function<void()> notifier) {
  auto held = notifier ? std::make_shared<const std::function<void()>>(std::move(notifier)) : nullptr;
  std::lock_guard lock(mutex_);
  notifier_ = std::move(held);
}

FrameSnapshot FrameBuffer::snapshot() {
  std::lock_guard lock(mutex_);
  holdIn24Bits();
  const uint8_t* bits = section_.bits();
  return {width_, height_, stride_, std::vector<uint8_t>(bits, bits + section_.byteCount())};
}

}  // namespace platform
