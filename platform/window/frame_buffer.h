// A window's frame buffer: the 24-bit picture that every drawing into the window writes, with
// its lock and the rectangle changed since the presenter last looked. Any thread writes into it
// under the lock and marks what it changed; the user-interface thread takes the dirty rectangle
// under the same lock, uploads those pixels and presents. Rows are stored top row first, each
// pixel blue, green, red, each row padded to four bytes (the byte order of a 24-bit
// device-independent picture, so rows copy across unchanged).
//
// A writer of whole pictures (a movie's) may instead hand a picture over unconverted when the
// presenter shows 32-bit pixels: the presenter then writes it straight into what it shows, with
// no 24-bit rows between, and the 24-bit rows are written from it only when something reaches
// the 24-bit pixels next (a device context, a snapshot). To everyone but the presenter the
// buffer stays 24-bit.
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

  // A whole picture not yet in pixels; written under the buffer's lock, on any thread.
  class Picture {
   public:
    virtual ~Picture() = default;
    // Writes it as height rows of width pixels (the buffer's size), row y at out + y * stride:
    // 24-bit (blue, green, red), or with xrgb 32-bit (blue, green, red, a byte not read). False
    // when it cannot, with the rows as they were.
    virtual bool write(uint8_t* out, int32_t stride, bool xrgb) = 0;
  };

  // Holds the buffer's lock for its lifetime: the only way to reach the pixels.
  class Access {
   public:
    explicit Access(FrameBuffer& buffer);
    // Unlocks, then tells the presenter when this access made a clean buffer dirty.
    ~Access();
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    uint8_t* row(int32_t y) {
      buffer_.holdIn24Bits();
      return buffer_.section_.row(y);
    }
    // The pixels as a top-down 24-bit section, for drawing through a device context.
    DibSection& section() {
      buffer_.holdIn24Bits();
      return buffer_.section_;
    }

    // Whether the presenter shows 32-bit pixels; it says so when it starts showing the buffer,
    // and says otherwise when it shows 24-bit ones.
    bool showsXrgb() const { return buffer_.showsXrgb_; }
    void setShowsXrgb(bool shows) { buffer_.showsXrgb_ = shows; }
    // The picture that stands for every pixel from now on, until the 24-bit pixels are reached
    // or another is held; the caller marks it dirty.
    void holdPicture(std::shared_ptr<Picture> picture) { buffer_.held_ = std::move(picture); }
    // For the presenter: the picture held, null while the 24-bit rows are the picture.
    Picture* heldPicture() const { return buffer_.held_.get(); }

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
  // Makes the 24-bit rows the picture again; under mutex_.
  void holdIn24Bits() {
    if (held_) writeHeldPicture();
  }
  void writeHeldPicture();

  const int32_t width_;
  const int32_t height_;
  const int32_t stride_;
  std::mutex mutex_;
  // Guarded by mutex_.
  DibSection section_;
  PixelRect dirty_;
  std::shared_ptr<Picture> held_;
  bool showsXrgb_ = false;
  std::shared_ptr<const std::function<void()>> notifier_;
};

}  // namespace platform
