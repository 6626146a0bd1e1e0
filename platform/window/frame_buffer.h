// A window's frame buffer: the 24-bit picture that every drawing into the window writes, with
// its lock and the rectangle changed since the presenter last looked. Any thread writes into it
// under the lock and marks what it changed; the user-interface thread takes the dirty rectangle
// under the same lock, uploads those pixels and presents. Rows are stored top row first, each
// pixel blue, green, red, each row padded to four bytes (the byte order of a 24-bit
// device-independent picture, so rows copy across unchanged).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/pixel_rect.h"

namespace platform {

// A copy of the pixels, for tests and screenshots.
struct FrameSnapshot {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> pixels;  // height rows of stride bytes, top row first

  const uint8_t* row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
};

class FrameBuffer {
 public:
  // A black picture of this size; sizes below 0 count as 0.
  FrameBuffer(int32_t width, int32_t height);
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return stride_; }

  // Holds the buffer's lock for its lifetime: the only way to reach the pixels.
  class Access {
   public:
    explicit Access(FrameBuffer& buffer);
    // Unlocks, then tells the presenter when this access made a clean buffer dirty.
    ~Access();
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    uint8_t* row(int32_t y) { return buffer_.section_.row(y); }
    // The pixels as a top-down 24-bit section, for drawing through a device context.
    DibSection& section() { return buffer_.section_; }
    // Adds rect, cut to the buffer, to the dirty rectangle (their bounding union).
    void markDirty(const PixelRect& rect);
    // The dirty rectangle, emptied.
    PixelRect takeDirty();
    PixelRect dirty() const { return buffer_.dirty_; }

   private:
    FrameBuffer& buffer_;
    std::unique_lock<std::mutex> lock_;
    bool becameDirty_ = false;
  };

  // Called (without the lock) whenever a clean buffer becomes dirty, from the thread that drew:
  // the presenter's wake-up. Null for none.
  void setDirtyNotifier(std::function<void()> notifier);

  FrameSnapshot snapshot();

 private:
  const int32_t width_;
  const int32_t height_;
  const int32_t stride_;
  std::mutex mutex_;
  // Guarded by mutex_.
  DibSection section_;
  PixelRect dirty_;
  std::shared_ptr<const std::function<void()>> notifier_;
};

}  // namespace platform
