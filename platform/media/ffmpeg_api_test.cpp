#include "platform/media/ffmpeg_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Waits (at most 10 s) for the libraries to be loaded or not.
bool becomes(bool loaded) {
  for (int i = 0; i < 1000 && ffmpegLoaded() != loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ffmpegLoaded() == loaded;
}

TEST(FfmpegLibraries, AreLoadedWhileHeldAndUnloadedOnceTheLastHoldIsGone) {
  setFfmpegUnloadDelay(0);
  std::string why;
  FfmpegHold first = holdFfmpeg(&why);
  ASSERT_TRUE(first) << why;
#define KT_EXPECT_FOUND(name) EXPECT_NE(first->name, nullptr) << #name;
  KT_FFMPEG_FUNCTIONS(KT_EXPECT_FOUND)
#undef KT_EXPECT_FOUND
  FfmpegHold second = holdFfmpeg();
  EXPECT_EQ(second.get(), first.get());

  // One hold left keeps them, however soon the unloader looks.
  first.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ffmpegLoaded());
  second.reset();
  EXPECT_TRUE(becomes(false));

  // And they come back for the next hold, whole.
  FfmpegHold again = holdFfmpeg(&why);
  ASSERT_TRUE(again) << why;
  AVFrame* frame = again->av_frame_alloc();
  ASSERT_NE(frame, nullptr);
  again->av_frame_free(&frame);
  again.reset();
  EXPECT_TRUE(becomes(false));
  setFfmpegUnloadDelay(2000);
}

}  // namespace
}  // namespace platform
