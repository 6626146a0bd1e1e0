// The sound tags and the slot file's sound block on the real sound front end, heard through the
// capture backend.
#include "core/game_sound_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/testing/save_test_support.h"
#include "media/testing/sound_test_support.h"
#include "platform/media/audio_mixer.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/test_clock.h"
#include "platform/text/cp932.h"
#include "scenario/testing/script_test_support.h"

using namespace soundtest;

namespace {

// Music sounds on the left only, effects and voices on the right only, each at its own level.
constexpr int16_t kMusicLevel = 16000;
constexpr int16_t kEffectLevel = 8000;
constexpr int16_t kShotLevel = 4000;
constexpr int16_t kVoiceLevel = 2000;
constexpr uint32_t kShortFrames = 4410;

class GameSoundLinkTest : public ScriptFolderTest {
 protected:
  void SetUp() override {
    ScriptFolderTest::SetUp();
    std::filesystem::create_directories("SOUND");
    std::filesystem::create_directories("VOICE");
    write("SOUND/m01.wav", wave(constant(44100 * 4, kMusicLevel, 0)));
    write("SOUND/s01.wav", wave(constant(kShortFrames, 0, kEffectLevel)));
    write("SOUND/shot.wav", wave(constant(kShortFrames, 0, kShotLevel)));
    write("VOICE/v01.wav", wave(constant(kShortFrames, 0, kVoiceLevel)));
    link.init(nullptr);
  }
  void TearDown() override {
    link.shutdown();
    ScriptFolderTest::TearDown();
  }

  // Runs the script to its end on the engine's command step.
  void run(Game& game, const std::string& script) {
    write("Script/test.txt", platform::cp932::fromUtf8(script));
    game.scriptHolder().script().load(kt("Script\\test.txt"));
    for (int i = 0; i < 100 && game.stepCommand() != 0; ++i) {
    }
  }
  SoundChannel& channel(int i) { return front.manager().channel(i); }
  // Every command posted to the channels has run.
  void settle() {
    for (int i = 0; i < SoundManager::kChannelCount; ++i) channel(i).waitDone();
  }
  size_t pull(size_t frames) {
    const size_t at = size_t(capture.framesCaptured());
    for (size_t done = 0; done < frames; done += 1024) EXPECT_TRUE(capture.pull(std::min<size_t>(1024, frames - done)));
    return at;
  }

  platform::CaptureAudioBackend capture;
  GameSound front;
  GameSoundLink link{front};
};

TEST_F(GameSoundLinkTest, TheTagsAreHeardOnTheirChannels) {
  // No compositor: the fade's are the only timed waits.
  Game game(GameLinks{nullptr, nullptr, nullptr, &link, nullptr, nullptr});
  game.profile().voiceClasses = {{kt("A"), 1}};
  run(game, "<BGM src=\"m01\" time=\"\"><SE src=\"s01\"><VOICE name=\"A\" src=\"v01\">");
  settle();
  EXPECT_TRUE(game.soundFlags().sePlaying);
  EXPECT_TRUE(game.soundFlags().voicePlaying);
  EXPECT_TRUE(channel(0).graphRunning());
  EXPECT_TRUE(channel(2).graphRunning());
  EXPECT_TRUE(channel(6).graphRunning());
  const int16_t music = scaled(kMusicLevel, curve(100, 60));
  size_t at = pull(2000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 0, music));
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 1, kEffectLevel + kVoiceLevel));

  // The effect and the voice end and close their channels; the music loops on.
  ASSERT_TRUE(pullUntil(capture, front.manager().seEndEvent()));
  ASSERT_TRUE(pullUntil(capture, front.manager().voiceEndEvent()));
  ASSERT_TRUE(eventually([&] { return !channel(2).workerRunning() && !channel(6).workerRunning(); }));
  game.clearSeWait();
  EXPECT_FALSE(game.soundFlags().sePlaying);
  EXPECT_FALSE(front.manager().seEndEvent().handle()->isSet());

  // SOUND plays a file by its own path once, at full volume and without a notice, and closes it.
  run(game, "<SOUND line=\"SE\" src=\"SOUND\\shot.wav\">");
  settle();
  EXPECT_TRUE(channel(2).graphRunning());
  at = pull(2000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 1, kShotLevel));
  run(game, "<SOUND line=\"SE\" mode=\"OFF\"><SOUND line=\"VOICE\" src=\"VOICE\\v01.wav\">");
  settle();
  EXPECT_FALSE(channel(2).hasStream());
  EXPECT_TRUE(channel(6).graphRunning());
  at = pull(2000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 1, kVoiceLevel));
  EXPECT_FALSE(front.manager().seEndEvent().handle()->isSet());
  // A file that is not there leaves the channel closed.
  run(game, "<SOUND line=\"VOICE\" src=\"VOICE\\none.wav\">");
  settle();
  EXPECT_FALSE(channel(6).hasStream());

  // SOUND's music line fades the piece out and forgets it.
  platform::TestClock clock;
  run(game, "<SOUND line=\"BGM\">");
  settle();
  EXPECT_TRUE(front.bgmName().isEmpty());
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  for (int i = 1; i <= 40; ++i) {
    clock.advance(100);
    ASSERT_TRUE(eventually([&] {
      return i == 40 ? !channel(0).workerRunning()
                     : channel(0).fadeLevel() == 100 - i * 100 / 40 && clock.timedWaits() == 1;
    })) << i;
  }
}

// What the ending reads and asks of the music: the current piece's length in 10-us units and a
// channel's in 100-ns units, and its rise from its volume to full.
TEST_F(GameSoundLinkTest, TheEndingReadsTheMusicAndRaisesItToFullVolume) {
  uint32_t current = 1, stop = 1;
  link.bgmPosition(current, stop);
  EXPECT_EQ(stop, 0u);
  int64_t at = 0, end = 0;
  EXPECT_FALSE(link.channelPosition(0, at, end));
  link.restoreBgmVolume();  // no music: nothing to raise

  ASSERT_TRUE(link.playBgm("m01", 0, 0, -1, 0, 1, 0));
  settle();
  link.bgmPosition(current, stop);
  EXPECT_EQ(stop, 400000u);  // 4 s
  ASSERT_TRUE(link.channelPosition(0, at, end));
  EXPECT_EQ(end, 40000000);
  EXPECT_FALSE(link.channelPosition(1, at, end));
  EXPECT_FALSE(link.channelPosition(SoundManager::kChannelCount, at, end));
  EXPECT_EQ(channel(0).volume(), 60);
  link.restoreBgmVolume();
  EXPECT_EQ(channel(0).volume(), 100);
}

TEST_F(GameSoundLinkTest, ASlotSavedWhileMusicPlaysRestoresIt) {
  {
    save_test::SaveRig rig(&link);
    // Slot 0's looping effect is replaced by SOUND's single shot, so it is not saved.
    run(rig.game,
        "<BGM src=\"m01\" effect=\"エコー\"><SE id=\"1\" src=\"s01\" loop=\"ON\"><SE id=\"2\" src=\"shot\">"
        "<SE id=\"0\" src=\"s01\" loop=\"ON\"><SOUND line=\"SE\" src=\"SOUND\\shot.wav\">");
    settle();
    ASSERT_TRUE(rig.game.saveSlot(3, nullptr));
  }
  front.clear();
  settle();
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(channel(i).graphRunning()) << i;

  save_test::SaveRig rig(&link);
  ASSERT_TRUE(rig.game.loadSlot(3));
  settle();
  EXPECT_EQ(std::string(front.bgmName().view()), "m01");
  EXPECT_EQ(front.bgmFlags(), 0x80);
  EXPECT_EQ(std::string(front.seName(1).view()), "s01");
  EXPECT_TRUE(front.seName(0).isEmpty());
  // The music and the looping effect play again; the single shot does not come back.
  EXPECT_TRUE(channel(0).graphRunning());
  EXPECT_TRUE(channel(3).graphRunning());
  EXPECT_FALSE(channel(2).graphRunning());
  EXPECT_FALSE(channel(4).graphRunning());
  const size_t at = pull(2000);
  // The effect alone on the right, the music (through its echo) on the left.
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 1, kEffectLevel));
  EXPECT_NE(capture.samples()[2 * (at + 1000)], 0);
}

}  // namespace
