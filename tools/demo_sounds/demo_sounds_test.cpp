// The sample game's sounds play on the player's own sound front end: each is heard, the music
// plays its 16 s, the ending's music tells the staff roll its 32 s, the voice raises its end
// notice.
#include "tools/demo_sounds/demo_sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "media/game_sound.h"
#include "media/testing/sound_test_support.h"
#include "platform/media/audio_mixer.h"
#include "platform/testing/capture_audio_backend.h"

using namespace soundtest;

namespace {

TEST(DemoSounds, AreTheSameEveryTimeAndPlayOnTheFrontEnd) {
  const auto first = demo_sounds::sounds();
  const auto again = demo_sounds::sounds();
  ASSERT_EQ(first.size(), 5u);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].bytes, again[i].bytes) << first[i].path;
  // The music loops on its 16 s.
  EXPECT_EQ(demo_sounds::music().size(), size_t(16 * demo_sounds::kRate * 2));

  platform::ScopedTempFolder folder;
  std::string error;
  ASSERT_TRUE(demo_sounds::writeSounds(".", error)) << error;
  skipFileOpenErrors = 1;
  platform::CaptureAudioBackend capture;
  GameSound sound;
  sound.init(platform::WindowHandle{});
  const struct {
    const char* what;
    std::function<bool()> play;
    int channel;
  } cases[] = {
      {"music", [&] { return sound.playBgm("snow", GameSound::kNormal, 0, 100, 0, 1, 0); }, 0},
      {"ending", [&] { return sound.playBgm("ending", GameSound::kNormal, 0, 100, 0, 0, 0); }, 1},
      {"bell", [&] { return sound.playSe(0, "bell", GameSound::kNormal, 100, 0, 0, 0); }, 2},
      {"door", [&] { return sound.playSe(1, "door", GameSound::kNormal, 100, 0, 0, 0); }, 3},
      {"voice", [&] { return sound.playVoice("v0001", 0, 0); }, 6},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.play()) << c.what;
    sound.manager().channel(c.channel).waitDone();
    capture.clear();
    ASSERT_TRUE(capture.pull(8192)) << c.what;
    const auto left = channelOf(capture.samples(), 0, 8192, 0);
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](int16_t v) { return std::abs(v) > 1000; })) << c.what;
    sound.clear();
  }
  // The roll reads the music's length in units of 10 us (the codec's last block may run a few
  // milliseconds on).
  ASSERT_TRUE(sound.playBgm("ending", GameSound::kNormal, 0, 100, 0, 0, 0));
  uint32_t current = 0, stop = 0;
  sound.bgmPosition(current, stop);
  EXPECT_EQ(current, 0u);
  EXPECT_NEAR(stop, 3200000u, 1000u);
  sound.clear();

  ASSERT_TRUE(sound.playVoice("v0001", 0, 0));
  sound.manager().channel(6).waitDone();
  EXPECT_TRUE(pullUntil(capture, sound.manager().voiceEndEvent(), 200000));
  sound.manager().shutdown();
}

}  // namespace
