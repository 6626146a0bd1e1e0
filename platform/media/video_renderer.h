// The video renderer: it shows each decoded picture when the graph's clock reaches its time and
// hands it to a sink. Its window is a child window of class "VideoRenderer", titled by the
// caption, of the owner given to it: each picture is converted, scaled to the window's size,
// straight into that window's frame buffer, which the window layer shows over the owner; where
// the window is shown in 32-bit pixels, the buffer holds the picture unconverted and the
// presenter converts it straight into what it shows. Mouse and key input over the video window
// goes to the message drain. findVideoWindow finds the renderer by its owner, class and caption.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/media_decoders.h"
#include "platform/msgbox/message_box.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace platform {

class FrameBuffer;

class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  // Called on the renderer's thread for each picture shown.
  virtual void present(const VideoFrame& frame) = 0;
};

class VideoRenderer {
 public:
  // waitUntil blocks until the clock reaches t (false when cancel is set first). Without it the
  // clock is the sound's, which tells the renderer itself when it moves (clockMoved), and the
  // pictures due are shown on the thread that moved it: a graph with sound wakes no thread of
  // its own for each picture.
  using ClockWait = std::function<bool(ReferenceTime t, const std::atomic<bool>& cancel)>;
  VideoRenderer(int32_t width, int32_t height, ClockWait waitUntil, std::function<void()> onEnd);
  ~VideoRenderer();
  VideoRenderer(const VideoRenderer&) = delete;
  VideoRenderer& operator=(const VideoRenderer&) = delete;

  // Queues a picture, waiting while the queue is full; false when cancelled.
  bool push(VideoFrame&& frame);
  void endOfStream();
  // Drops every queued picture and the end (a stop or a seek); the last one shown stays.
  void flush();
  void cancelPushes();
  void resumePushes();
  // Paused, the first picture is shown and the rest wait; running, each waits for its time.
  void setRunning(bool running);
  // The sound's clock stands at now: while running, every picture due by then is shown (every
  // one left once the sound has ended, since its clock stops), and the end reported after the
  // last. On the sound's mixing thread.
  void clockMoved(ReferenceTime now, bool soundEnded);
  void start();
  void stop();

  void setSink(std::shared_ptr<VideoFrameSink> sink);
  // The start of the picture shown last, once it stands in the video window; -1 before.
  ReferenceTime lastStart() const { return lastStart_.load(); }
  int32_t sourceWidth() const { return width_; }
  int32_t sourceHeight() const { return height_; }

  // The video window.
  struct WindowState {
    WindowHandle owner = nullptr;
    WindowHandle drain = nullptr;
    std::u16string caption;
    int32_t style = 0;  // of the window, but for WS_VISIBLE, which visible gives
    bool visible = true;
    bool cursorHidden = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
    // The child window that shows the pictures; null while there is no owner. It is made,
    // moved, shown and destroyed on the thread that changes the state.
    WindowHandle handle = nullptr;
  };
  WindowState window() const;
  // Changes the state and brings the video window in line with it, on the calling thread.
  void updateWindow(const std::function<void(WindowState&)>& change);

 private:
  uint32_t presentLoop();
  // Whether the presenting thread has a picture to show (or the end to report); under lock_.
  bool threadHasWork() const;
  // The front picture; room for the decoder once half the queue is left. Under lock_.
  VideoFrame takeFront();
  // Shows a picture taken while flushes_ was serial, unless a flush came since; under
  // presentLock_.
  void show(const VideoFrame& frame, uint64_t serial);

  // Makes, moves, shows, hides or destroys the video window as the state says.
  void syncWindow();
  // Converts the picture into the video window's frame buffer, scaled to its size.
  void drawIntoWindow(const VideoFrame& frame);

  const int32_t width_, height_;
  ClockWait waitUntil_;
  std::function<void()> onEnd_;
  // Held from taking a picture to showing it, so that the presenting thread and the sound's
  // clock show pictures in their order.
  std::mutex presentLock_;
  mutable std::mutex lock_;
  std::condition_variable changed_;  // for the presenting thread
  std::condition_variable room_;     // for the decoder, once the queue has room again
  std::deque<VideoFrame> queue_;
  bool eos_ = false;
  bool endReported_ = false;
  bool cancelled_ = false;
  bool running_ = false;
  bool shownSinceFlush_ = false;
  uint64_t flushes_ = 0;
  // The sound's clock as it last moved (-1 since a flush) and whether its sound has ended.
  ReferenceTime clockNow_ = -1;
  bool soundEnded_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cancelWait_{false};
  std::shared_ptr<Thread> thread_;
  std::shared_ptr<VideoFrameSink> sink_;
  std::atomic<ReferenceTime> lastStart_{-1};
  WindowState window_;
  // Under presentLock_: the conversion of pictures drawn at once, and the one of pictures held
  // unconverted by the buffer it was made for.
  class HeldPicture;
  PictureConverter converter_;
  std::shared_ptr<PictureConverter> heldConverter_;
  std::weak_ptr<FrameBuffer> heldFor_;
};

// The renderer whose window is a child of owner with that class ("VideoRenderer") and caption;
// null when there is none. The renderer stays valid while its graph lives.
VideoRenderer* findVideoWindow(WindowHandle owner, std::string_view className, std::u16string_view caption);

}  // namespace platform
