#include "platform/window/frame_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(FrameBufferTest, DirtyRectangleIsTheCutBoundingUnion) {
  FrameBuffer buffer(100, 50);
  EXPECT_EQ(buffer.stride(), 300);
  FrameBuffer odd(3, 2);
  EXPECT_EQ(odd.stride(), 12);  // rows padded to four bytes

  FrameBuffer::Access access(buffer);
  EXPECT_TRUE(access.dirty().empty());
  access.markDirty({-10, -10, 5, 5});
  EXPECT_EQ(access.dirty(), (PixelRect{0, 0, 5, 5}));
  access.markDirty({90, 40, 200, 200});
  EXPECT_EQ(access.dirty(), (PixelRect{0, 0, 100, 50}));
  EXPECT_EQ(access.takeDirty(), (PixelRect{0, 0, 100, 50}));
  EXPECT_TRUE(access.dirty().empty());
  access.markDirty({200, 0, 300, 10});  // outside: nothing
  access.markDirty({10, 10, 10, 20});   // empty: nothing
  EXPECT_TRUE(access.dirty().empty());
}

TEST(FrameBufferTest, NotifierRunsWhenACleanBufferBecomesDirty) {
  FrameBuffer buffer(10, 10);
  int calls = 0;
  buffer.setDirtyNotifier([&] {
    // Called without the lock: the presenter may look at once.
    FrameBuffer::Access access(buffer);
    ++calls;
  });
  { FrameBuffer::Access(buffer).markDirty({0, 0, 1, 1}); }
  EXPECT_EQ(calls, 1);
  { FrameBuffer::Access(buffer).markDirty({2, 2, 3, 3}); }  // already dirty
  EXPECT_EQ(calls, 1);
  { FrameBuffer::Access(buffer).takeDirty(); }
  {
    FrameBuffer::Access access(buffer);
    access.markDirty({0, 0, 1, 1});
    access.takeDirty();  // clean again before the access ends
  }
  EXPECT_EQ(calls, 1);
  { FrameBuffer::Access(buffer).markDirty({0, 0, 1, 1}); }
  EXPECT_EQ(calls, 2);
  buffer.setDirtyNotifier(nullptr);
  { FrameBuffer::Access(buffer).takeDirty(); }
  { FrameBuffer::Access(buffer).markDirty({0, 0, 1, 1}); }
  EXPECT_EQ(calls, 2);
}

// A picture held unconverted, written in whichever form is asked: 32-bit for the presenter, and
// 24-bit once, into the rows, when they are reached through a row, the section or a snapshot; it
// is no longer held then, and a 24-bit drawing after it stays.
class CountingPicture final : public FrameBuffer::Picture {
 public:
  explicit CountingPicture(uint8_t base) : base_(base) {}
  bool write(uint8_t* out, int32_t stride, bool xrgb) override {
    ++(xrgb ? xrgbWrites : bgrWrites);
    const int bytes = xrgb ? 4 : 3;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < bytes; ++c) out[y * stride + x * bytes + c] = colour(x, y, c, base_);
      }
    }
    return true;
  }
  static uint8_t colour(int x, int y, int c, uint8_t base) { return uint8_t(base + (y * 3 + x) * 4 + c); }
  int xrgbWrites = 0, bgrWrites = 0;

 private:
  const uint8_t base_;
};

TEST(FrameBufferTest, AHeldPictureIsWrittenInTheFormAskedAndOnceIntoTheRows) {
  FrameBuffer buffer(3, 2);
  const auto hold = [&](uint8_t base) {
    auto picture = std::make_shared<CountingPicture>(base);
    FrameBuffer::Access access(buffer);
    EXPECT_EQ(access.heldPicture(), nullptr);
    access.holdPicture(picture);
    EXPECT_EQ(access.heldPicture(), picture.get());
    std::vector<uint8_t> shown(3 * 2 * 4);
    EXPECT_TRUE(access.heldPicture()->write(shown.data(), 12, true));
    EXPECT_EQ(shown[5 * 4 + 3], CountingPicture::colour(2, 1, 3, base));
    return picture;
  };
  const auto expectPicture = [](const uint8_t* row0, const uint8_t* row1, uint8_t base) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ((y ? row1 : row0)[x * 3 + c], CountingPicture::colour(x, y, c, base));
      }
    }
  };
  auto first = hold(10);
  const FrameSnapshot shot = buffer.snapshot();
  expectPicture(shot.row(0), shot.row(1), 10);
  EXPECT_EQ(shot.row(0)[9], 0);  // the row's padding stays
  buffer.snapshot();
  EXPECT_EQ(first->bgrWrites, 1);
  EXPECT_EQ(first.use_count(), 1);  // no longer held
  auto second = hold(50);
  {
    FrameBuffer::Access access(buffer);
    expectPicture(access.row(0), access.row(1), 50);
    access.row(0)[0] = 1;
  }
  EXPECT_EQ(buffer.snapshot().row(0)[0], 1);
  auto third = hold(90);
  {
    FrameBuffer::Access access(buffer);
    DibSection& section = access.section();
    expectPicture(section.row(0), section.row(1), 90);
  }
  EXPECT_EQ(second->bgrWrites + third->bgrWrites, 2);
}

// Writers draw bands while a presenter copies only what the dirty rectangles name: once the
// writers are done and the last rectangle is taken, the presenter's copy is the whole picture,
// so no rectangle marked during an upload was lost.
TEST(FrameBufferTest, PresenterCopyingDirtyRectanglesMissesNoDrawing) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 200;
  FrameBuffer buffer(64, 8 * kWriters);
  std::mutex wakeLock;
  std::condition_variable wake;
  bool woken = false;
  buffer.setDirtyNotifier([&] {
    std::lock_guard lock(wakeLock);
    woken = true;
    wake.notify_one();
  });

  std::vector<uint8_t> texture(static_cast<size_t>(buffer.stride()) * buffer.height(), 0);
  auto upload = [&] {
    FrameBuffer::Access access(buffer);
    PixelRect r = access.takeDirty();
    for (int32_t y = r.top; y < r.bottom; ++y) {
      std::memcpy(&texture[static_cast<size_t>(y) * buffer.stride() + r.left * 3],
                  access.row(y) + r.left * 3, static_cast<size_t>(r.width()) * 3);
    }
  };
  std::atomic<bool> done{false};
  std::thread presenter([&] {
    while (!done.load()) {
      std::unique_lock lock(wakeLock);
      wake.wait(lock, [&] { return woken || done.load(); });
      woken = false;
      lock.unlock();
      upload();
    }
  });

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 1; round <= kRounds; ++round) {
        FrameBuffer::Access access(buffer);
        int32_t y = w * 8 + round % 8;
        int32_t x = (round * 7) % 60;
        std::memset(access.row(y) + x * 3, (w * 50 + round) & 255, 4 * 3);
        access.markDirty({x, y, x + 4, y + 1});
      }
    });
  }
  for (auto& t : writers) t.join();
  {
    std::lock_guard lock(wakeLock);
    done = true;
    wake.notify_one();
  }
  presenter.join();
  upload();
  EXPECT_EQ(texture, buffer.snapshot().pixels);
}

}  // namespace
}  // namespace platform
