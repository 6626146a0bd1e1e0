// The text box draws into its picture while another thread redraws the screen, as a continuous
// effect or a paint does while text is paced: the picture is written only under the compositor's
// lock, which ThreadSanitizer checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "foundation/game_settings.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "ui/testing/text_box_test_support.h"
#include "ui/text_box.h"

namespace textbox_test {
namespace {

constexpr int32_t kTextLayer = 60;

class TextBoxThreadsTest : public ::testing::TestWithParam<int32_t> {
 protected:
  TextBoxThreadsTest() : clock_(1000) {
    savedAntialiasing_ = GameSettings::Antialiasing.load();
    GameSettings::Antialiasing = GetParam();
  }
  ~TextBoxThreadsTest() override { GameSettings::Antialiasing = savedAntialiasing_; }

  // The timer thread stays asleep on the test clock; only the test's threads draw.
  platform::TestClock clock_;
  int32_t savedAntialiasing_ = 1;
};

TEST_P(TextBoxThreadsTest, TextIsDrawnWhileAnotherThreadRedraws) {
  DibSurface backBuffer;
  ASSERT_TRUE(backBuffer.create(320, 120, 24));
  ScreenCompositor compositor;
  compositor.start(nullptr, &backBuffer);

  TextBox box;
  box.init(nullptr, 280, 100);
  box.compositor = &compositor;
  box.textLayer = kTextLayer;
  compositor.addSprite(kTextLayer, &box.picture(), -2, 1, true);
  box.moveTo(10, 10);

  std::atomic<bool> done{false};
  std::promise<void> painting;
  std::thread painter([&] {
    compositor.invalidate(KTRect(0, 0, 320, 120), true);
    painting.set_value();
    while (!done.load()) compositor.invalidate(KTRect(0, 0, 320, 120), true);
  });
  // Drawing starts once the painter is redrawing.
  EXPECT_EQ(painting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  for (int page = 0; page < 3; ++page) {
    box.render(sj("あいうえおかきくけこ\nさしすせそ abc XYZ\n\n"), true);
    box.render(sj("たちつてと"), true);
  }
  done = true;
  painter.join();

  // What was drawn reached the back buffer: the last text is on the screen.
  compositor.invalidate(KTRect(0, 0, 320, 120), true);
  int white = 0;
  for (int32_t y = 0; y < backBuffer.height(); ++y) {
    for (int32_t x = 0; x < backBuffer.width(); ++x) {
      const uint8_t* p = backBuffer.pixelAddress(x, y);
      white += p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
    }
  }
  EXPECT_GT(white, 0);
  box.releaseResources();
  compositor.stop();
}

INSTANTIATE_TEST_SUITE_P(Antialiasing, TextBoxThreadsTest, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "Grey" : "TextOut"; });

}  // namespace
}  // namespace textbox_test
