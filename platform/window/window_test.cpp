#include "platform/window/window.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A memory context holding a w x h 24-bit section whose pixel (x, y) is (x, y, 7).
struct Source {
  Source(int32_t w, int32_t h) {
    BitmapInfo info{};
    info.header = {40, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    dc = createCompatibleDC(nullptr);
    section = createDibSection(dc.get(), info, DIB_RGB_COLORS);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = section->row(y) + x * 3;
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 7;
      }
    }
    dc->selectBitmap(section.get());
  }
  std::unique_ptr<DeviceContext> dc;
  std::unique_ptr<DibSection> section;
};

TEST(WindowDCTest, AContextOutlivingItsWindowDrawsNothing) {
  EXPECT_EQ(getDC(nullptr), nullptr);
  std::unique_ptr<WindowDC> kept;
  {
    Window window(4, 4);
    kept = getDC(window.handle());
    ASSERT_NE(kept, nullptr);
  }
  Source source(2, 2);
  EXPECT_FALSE(bitBlt(*kept, 0, 0, 2, 2, *source.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(kept->selectBitmap(source.section.get()), nullptr);  // a window context takes no section
}

TEST(WindowDCTest, AResizedWindowGetsAFrameBufferOfItsNewSizeKeepingWhatFits) {
  Window window(6, 4);
  Source source(8, 8);
  auto dc = getDC(window.handle());
  ASSERT_TRUE(bitBlt(*dc, 0, 0, 6, 4, *source.dc, 0, 0, SRCCOPY));
  ASSERT_TRUE(setWindowPos(window.handle(), ZOrder::kTop, nullptr, 0, 0, 3, 9, SWP_NOMOVE | SWP_NOZORDER));
  std::shared_ptr<FrameBuffer> buffer = frameBufferOf(window.handle());
  ASSERT_EQ(buffer->width(), 3);
  ASSERT_EQ(buffer->height(), 9);
  FrameSnapshot shot = buffer->snapshot();
  EXPECT_EQ(shot.row(3)[2 * 3], 2);   // kept: source pixel (2, 3)
  EXPECT_EQ(shot.row(3)[2 * 3 + 1], 3);
  EXPECT_EQ(shot.row(6)[0] | shot.row(6)[1] | shot.row(6)[2], 0);  // new rows start black
  // The same context now draws into the new buffer.
  ASSERT_TRUE(bitBlt(*dc, 0, 7, 3, 2, *source.dc, 5, 5, SRCCOPY));
  EXPECT_EQ(frameBufferOf(window.handle())->snapshot().row(8)[0], 5);
}

TEST(WindowDCTest, BitBltCopiesTheClippedRectangleAndMarksIt) {
  Window window(10, 6);
  Source source(8, 8);
  auto dc = getDC(window.handle());
  ASSERT_NE(dc, nullptr);

  // Source (2, 3) to window (-1, 4): one column cut on the left, rows cut at the bottom.
  ASSERT_TRUE(bitBlt(*dc, -1, 4, 5, 5, *source.dc, 2, 3, SRCCOPY));
  FrameSnapshot shot = window.frameBuffer().snapshot();
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const uint8_t* p = shot.row(y) + x * 3;
      bool inside = y >= 4 && x < 4;
      if (inside) {
        EXPECT_EQ(p[0], x + 1 + 2) << x << "," << y;
        EXPECT_EQ(p[1], y - 4 + 3) << x << "," << y;
        EXPECT_EQ(p[2], 7);
      } else {
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(FrameBuffer::Access(window.frameBuffer()).dirty(), (PixelRect{0, 4, 4, 6}));
}

TEST(WindowDCTest, BitBltRefusesWhatItCannotDraw) {
  Window window(4, 4);
  auto dc = getDC(window.handle());
  Source source(4, 4);
  auto empty = createCompatibleDC(nullptr);
  EXPECT_FALSE(bitBlt(*dc, 0, 0, 4, 4, *empty, 0, 0, SRCCOPY));      // nothing selected
  EXPECT_FALSE(bitBlt(*dc, 0, 0, 4, 4, *source.dc, 0, 0, 0x00EE0086));  // another operation
  EXPECT_FALSE(bitBlt(*dc, 4, 0, 4, 4, *source.dc, 0, 0, SRCCOPY));    // wholly outside
  EXPECT_FALSE(bitBlt(*dc, 0, 0, 4, 4, *source.dc, -4, 0, SRCCOPY));
  EXPECT_FALSE(bitBlt(*dc, 0, 0, 0, 4, *source.dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(bitBlt(*dc, INT32_MAX, 0, 4, 4, *source.dc, 0, 0, SRCCOPY));
  EXPECT_TRUE(FrameBuffer::Access(window.frameBuffer()).dirty().empty());
}

}  // namespace
}  // namespace platform
