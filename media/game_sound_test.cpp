// The sound front end and its manager heard through the capture backend: music on its two
// channels with cross-fades, effect slots, voices and system sounds, the off switches and
// volumes, the audio effects by flag, and the sound block of the save data.
#include "media/game_sound.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/kt_exception.h"
#include "foundation/save_stream.h"
#include "media/testing/sound_test_support.h"
#include "platform/media/audio_effects.h"
#include "platform/media/vorbis_driver.h"
#include "platform/modules/module.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"

using namespace platform;
using namespace soundtest;

namespace {

// Music A sounds on the left only, music B on the right only.
const auto kMusicA = constant(44100 * 4, 16000, 0);
const auto kMusicB = constant(44100 * 4, 0, 16000);

class GameSoundTest : public testing::Test {
 protected:
  void SetUp() override {
    skipFileOpenErrors = 1;
    ScopedTempFolder::write("SOUND/a.wav", wave(kMusicA));
    ScopedTempFolder::write("SOUND/b.wav", wave(kMusicB));
    ScopedTempFolder::write("SOUND/c.wav", wave(kMusicA));
    ScopedTempFolder::write("SOUND/click.wav", wave(ramp(2048)));
    ScopedTempFolder::write("VOICE/v01.wav", wave(ramp(3000)));
    sound.init(nullptr);
  }
  void TearDown() override { sound.manager().shutdown(); }

  SoundChannel& channel(int i) { return sound.manager().channel(i); }
  // The channel's commands have run.
  void settle(int i) { channel(i).waitDone(); }
  size_t pull(size_t frames) {
    // A stream buffers half a second: pulled in blocks it can fill.
    const size_t at = size_t(capture.framesCaptured());
    for (size_t done = 0; done < frames; done += 4096) EXPECT_TRUE(capture.pull(std::min<size_t>(4096, frames - done)));
    return at;
  }
  std::vector<uint8_t> savedBlock(int32_t version) {
    KTFile file;
    file.openImage(image_, sizeof image_);
    sound.save(version, file);
    const auto n = size_t(sizeof image_ - file.bytesLeft());
    return std::vector<uint8_t>(image_, image_ + n);
  }

  ScopedTempFolder folder;
  CaptureAudioBackend capture;
  GameSound sound;
  uint8_t image_[4096] = {};
};

std::vector<uint8_t> le32s(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  }
  return out;
}

TEST_F(GameSoundTest, MusicAlternatesChannelsAndCrossFades) {
  TestClock clock;
  EXPECT_TRUE(sound.playBgm("a", GameSound::kNormal, 0, 100, 4000, 1, 0));
  settle(0);
  EXPECT_TRUE(channel(0).graphRunning());
  EXPECT_EQ(sound.bgmToggle(), 1);
  size_t at = pull(2000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 0, scaled(16000, curve(100, 60))));

  // The second piece at full at once on channel 1, the first fading out over 2 s on channel 0.
  EXPECT_TRUE(sound.playBgm("b", GameSound::kNormal, 1, 100, 2000, 1, 0));
  settle(1);
  settle(0);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  EXPECT_EQ(sound.bgmToggle(), 0);
  EXPECT_EQ(std::string(sound.bgmName().text()), "b");
  at = pull(2000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 0, scaled(16000, curve(100, 60))));
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 1, scaled(16000, curve(100, 60))));
  for (int32_t level = 95; level >= 50; level -= 5) {
    clock.advance(100);
    ASSERT_TRUE(eventually([&] { return channel(0).fadeLevel() == level && clock.timedWaits() == 1; })) << level;
    at = pull(1000);
    EXPECT_TRUE(levelIs(capture.samples(), at, 1000, 0, scaled(16000, curve(level, 60)))) << level;
    EXPECT_TRUE(levelIs(capture.samples(), at, 1000, 1, scaled(16000, curve(100, 60)))) << level;
  }
  // A third piece opens on channel 0 again and cuts the second.
  EXPECT_TRUE(sound.playBgm("c", GameSound::kNormal, 0, 100, 0, 1, 0x80));
  settle(0);
  EXPECT_TRUE(channel(0).graphRunning());
  EXPECT_FALSE(channel(1).hasStream());
  EXPECT_EQ(sound.bgmFlags(), 0x80);
}

TEST_F(GameSoundTest, MusicFadesOutWithoutANameAndIsThenNotSaved) {
  TestClock clock;
  sound.playBgm("a", GameSound::kNormal, 0, 100, 0, 1, 0);
  settle(0);
  EXPECT_FALSE(sound.playBgm(nullptr, GameSound::kFadeOut, 0, 100, 3000, 1, 0));
  settle(0);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  EXPECT_TRUE(sound.bgmName().isEmpty());
  for (int i = 1; i <= 30; ++i) {
    clock.advance(100);
    ASSERT_TRUE(eventually([&] { return i == 30 ? !channel(0).workerRunning() : channel(0).fadeLevel() == 100 - i * 100 / 30 && clock.timedWaits() == 1; })) << i;
  }
  EXPECT_EQ(savedBlock(8)[0], 0);
  // Without a name and without a fade the music stops at once.
  sound.playBgm("b", GameSound::kNormal, 0, 100, 0, 1, 0);
  settle(1);
  sound.playBgm(nullptr, GameSound::kNormal, 0, 100, 0, 1, 0);
  EXPECT_FALSE(channel(1).hasStream());
  EXPECT_TRUE(sound.bgmName().isEmpty());
}

TEST_F(GameSoundTest, EffectSlotsPlayOnChannels2To5AndOnlyThere) {
  EXPECT_FALSE(sound.playSe(4, "click", GameSound::kNormal, 100, 0, 0, 0));
  EXPECT_FALSE(sound.playSe(-1, "click", GameSound::kNormal, 100, 0, 0, 0));
  for (int i = 0; i < SoundManager::kChannelCount; ++i) EXPECT_FALSE(channel(i).hasStream()) << i;

  // A looping effect is remembered for the save data; a single one is not.
  EXPECT_TRUE(sound.playSe(1, "a", GameSound::kNormal, 100, 0, 1, 0x20));
  EXPECT_TRUE(sound.playSe(2, "click", GameSound::kNormal, 100, 0, 0, 0x20));
  EXPECT_EQ(std::string(sound.seName(1).text()), "a");
  EXPECT_EQ(sound.seFlags(1), 0x20);
  EXPECT_TRUE(sound.seName(2).isEmpty());
  settle(3);
  EXPECT_TRUE(channel(3).graphRunning());
  sound.stopSe(1);
  EXPECT_FALSE(channel(3).hasStream());
  EXPECT_TRUE(sound.seName(1).isEmpty());
  // "SOUND\" + name, ".wav" only without an extension: no such file.
  EXPECT_FALSE(sound.playSe(0, "click.xyz", GameSound::kNormal, 100, 0, 0, 0));
}

TEST_F(GameSoundTest, ANameGetsWavOnlyWithoutADotBehindItsLastBackslash) {
  // Each file is the only one there: the name opens it, or nothing.
  const struct {
    const char* name;
    const char* file;
  } cases[] = {{"se", "SOUND/se.wav"},
               {"se.wav", "SOUND/se.wav"},
               {"a.b/c", "SOUND/a.b/c"},
               {"x.y\\se", "SOUND/x.y/se.wav"}};
  for (const auto& c : cases) {
    ScopedTempFolder::write(c.file, wave(ramp(2048)));
    EXPECT_TRUE(sound.playSe(0, c.name, GameSound::kNormal, 100, 0, 0, 0)) << c.name;
    sound.stopSe(0);
    std::filesystem::remove(c.file);
  }
}

TEST_F(GameSoundTest, AnEffectWithTheEchoFlagEchoesAndClosesItselfAtItsEnd) {
  auto impulse = constant(30000, 0, 0);
  impulse[2 * 10] = 20000;
  ScopedTempFolder::write("SOUND/hit.wav", wave(impulse));
  ASSERT_TRUE(sound.playSe(0, "hit", GameSound::kNormal, 100, 0, 0, 0x80));
  settle(2);
  ASSERT_TRUE(pullUntil(capture, sound.manager().seEndEvent()));
  ASSERT_TRUE(eventually([&] { return !channel(2).workerRunning(); }));
  const auto left = channelOf(capture.samples(), 0, 30000, 0);
  // Half dry, then the repeat 500 ms later: "Echo" at its defaults.
  EXPECT_EQ(left[10], 10000);
  EXPECT_EQ(left[10 + 22050], 10000);
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](int16_t v) { return v != 0; }), 2);
}

TEST_F(GameSoundTest, EffectsAreChosenByTheirHighestFlagAndByName) {
  SoundManager& m = sound.manager();
  ASSERT_EQ(m.effectCount(), 9);
  const struct {
    int32_t flags;
    const char* name;
  } cases[] = {{0x1010, "WavesReverb"}, {0x10, "Chorus"}, {0x90, "Echo"}, {0x2000, ""}, {0x1, ""}};
  for (const auto& c : cases) {
    SoundEffectEntry e;
    m.effectFromFlags(c.flags, e);
    EXPECT_STREQ(e.name, c.name) << c.flags;
    EXPECT_EQ(e.clsid == CLSID_NULL, *c.name == 0) << c.flags;
  }
  // Effects installed under other names are not found, and the sound plays without them.
  ASSERT_TRUE(unregisterAudioEffect(CLSID_EchoEffect));
  registerAudioEffect("Echo (other)", CLSID_EchoEffect, standardAudioEffects()[3].factory);
  sound.init(nullptr);
  SoundEffectEntry e;
  m.effectFromFlags(0x80, e);
  EXPECT_STREQ(e.name, "");
  auto impulse = constant(30000, 0, 0);
  impulse[2 * 10] = 20000;
  ScopedTempFolder::write("SOUND/hit.wav", wave(impulse));
  ASSERT_TRUE(sound.playSe(0, "hit", GameSound::kNormal, 100, 0, 0, 0x80));
  settle(2);
  const size_t at = pull(23000);
  EXPECT_EQ(capture.samples()[2 * (at + 10)], 20000);
  EXPECT_EQ(capture.samples()[2 * (at + 10 + 22050)], 0);
  unregisterAudioEffect(CLSID_EchoEffect);
  registerAudioEffect("Echo", CLSID_EchoEffect, standardAudioEffects()[3].factory);
}

TEST_F(GameSoundTest, TheManagerPlaysAndStopsOneChannelOrAll) {
  SoundManager& m = sound.manager();
  for (int i : {0, 3, 9}) {
    ASSERT_TRUE(channel(i).open(m.channelOwner(SoundChannel::kLoop), "SOUND\\a.wav", SoundChannel::kLoop));
  }
  m.play(16);
  m.stop(-2);
  m.play(-1);
  for (int i : {0, 3, 9}) {
    settle(i);
    EXPECT_TRUE(channel(i).graphRunning()) << i;
  }
  m.stopFade(-1, 2000);
  for (int i : {0, 3, 9}) EXPECT_TRUE(eventually([&] { return !channel(i).workerRunning(); })) << i;
  for (int i : {1, 4}) {
    ASSERT_TRUE(channel(i).open(m.channelOwner(SoundChannel::kLoop), "SOUND\\a.wav", SoundChannel::kLoop));
  }
  m.playFade(-1, 5000);
  settle(1);
  EXPECT_EQ(channel(1).fadeLevel(), 100);
  m.stop(-1);
  for (int i : {1, 4}) EXPECT_TRUE(eventually([&] { return !channel(i).workerRunning(); })) << i;
}

TEST_F(GameSoundTest, EachManagerHoldsItsOwnCodecRegistrationAndWorksWithoutTheCodec) {
  const std::string ogg = fixtures::encodeVorbis(fixtures::toneSamples(200000, 2, 44100), 2, 44100);
  ScopedTempFolder::write("SOUND/long.wav", fixtures::vorbisWave(ogg, 2, 44100, 200000));
  EXPECT_TRUE(sound.manager().codecRegistered());
  {
    SoundManager second;
    second.init(nullptr);
    EXPECT_TRUE(second.codecRegistered());
    second.init(nullptr);
    EXPECT_TRUE(second.codecRegistered());
  }
  // The second's release leaves the first's registration working.
  EXPECT_TRUE(sound.playBgm("long", GameSound::kNormal, 0, 100, 0, 1, 0));

  ASSERT_TRUE(unregisterBuiltinModule(kVorbisModuleName));
  sound.init(nullptr);
  EXPECT_FALSE(sound.manager().codecRegistered());
  EXPECT_FALSE(sound.playBgm("long", GameSound::kNormal, 0, 100, 0, 1, 0));
  EXPECT_TRUE(sound.playBgm("a", GameSound::kNormal, 0, 100, 0, 1, 0));
  registerVorbisModule();
}

TEST_F(GameSoundTest, SystemSoundsTakeTheHighestFreeChannelAndReuseTheirFile) {
  EXPECT_TRUE(sound.playSystemSe("click"));
  settle(12);
  EXPECT_TRUE(channel(12).graphRunning());
  EXPECT_TRUE(sound.playSystemSe("click"));
  settle(11);
  EXPECT_TRUE(channel(11).graphRunning());
  EXPECT_EQ(std::string(GameSound::systemSoundName(11).text()), "click");
  // Both play to their end and stay loaded, paused at the start.
  while (channel(12).graphRunning() || channel(11).graphRunning()) ASSERT_TRUE(capture.pull(512));
  std::filesystem::remove("SOUND/click.wav");
  EXPECT_FALSE(sound.playSystemSe("click"));
  settle(12);
  EXPECT_TRUE(channel(12).graphRunning());
  const size_t at = pull(2048);
  EXPECT_EQ(channelOf(capture.samples(), at, 2048, 0), channelOf(ramp(2048), 0, 2048, 0));
  sound.stopSystemSe();
  for (int i = 8; i <= 12; ++i) EXPECT_FALSE(channel(i).hasStream()) << i;
  EXPECT_EQ(std::string(GameSound::systemSoundName(12).text()), "click");
  sound.clear();
  EXPECT_TRUE(GameSound::systemSoundName(12).isEmpty());
}

TEST_F(GameSoundTest, EffectsOffOpensWithoutPlayingAndOnResumesOnlyTheSlots) {
  sound.setSeOff(true);
  EXPECT_TRUE(sound.playSystemSe("click"));
  EXPECT_TRUE(sound.playSe(0, "a", GameSound::kNormal, 100, 0, 1, 0));
  settle(12);
  settle(2);
  EXPECT_FALSE(channel(12).graphRunning());
  EXPECT_FALSE(channel(2).graphRunning());
  size_t at = pull(2000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 0, 0, 0));
  sound.setSeOff(false);
  settle(2);
  EXPECT_TRUE(channel(2).graphRunning());
  EXPECT_FALSE(channel(12).graphRunning());
  // Switched off again, playing effects pause.
  sound.setSeOff(true);
  settle(2);
  EXPECT_FALSE(channel(2).graphRunning());
  EXPECT_TRUE(channel(2).hasStream());
}

TEST_F(GameSoundTest, StopsAreCarriedOutWhileTheirSoundIsOff) {
  sound.playSe(0, "a", GameSound::kNormal, 100, 0, 1, 0);
  sound.playSe(1, "b", GameSound::kNormal, 100, 0, 1, 0);
  sound.playBgm("c", GameSound::kNormal, 0, 100, 0, 1, 0);
  sound.setSeOff(true);
  sound.setBgmOff(true);
  sound.playSe(0, nullptr, GameSound::kNormal, 100, 0, 0, 0);
  sound.playSe(1, nullptr, GameSound::kFadeOut, 100, 2000, 0, 0);
  sound.playBgm(nullptr, GameSound::kNormal, 0, 100, 0, 1, 0);
  EXPECT_FALSE(channel(2).hasStream());
  EXPECT_FALSE(channel(3).hasStream());
  EXPECT_FALSE(channel(0).hasStream());
  EXPECT_TRUE(sound.seName(0).isEmpty());
  EXPECT_TRUE(sound.seName(1).isEmpty());
  EXPECT_TRUE(sound.bgmName().isEmpty());
  sound.setSeOff(false);
  sound.setBgmOff(false);
  const size_t at = pull(2000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 0, 0, 0));
  EXPECT_TRUE(levelIs(capture.samples(), at, 2000, 1, 0, 0));
}

TEST_F(GameSoundTest, MusicOpenedWhileOffIsKeptAndPlaysWhenTurnedOn) {
  sound.setBgmOff(true);
  EXPECT_TRUE(sound.playBgm("a", GameSound::kNormal, 0, 100, 0, 1, 0));
  settle(0);
  EXPECT_FALSE(channel(0).graphRunning());
  EXPECT_EQ(std::string(sound.bgmName().text()), "a");
  sound.setBgmOff(false);
  settle(0);
  EXPECT_TRUE(channel(0).graphRunning());
  const size_t at = pull(1000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 1000, 0, scaled(16000, curve(100, 60))));
}

TEST_F(GameSoundTest, MusicOffAndOnDuringACrossFadeResumesOnlyTheNewPiece) {
  TestClock clock;
  sound.playBgm("a", GameSound::kNormal, 0, 100, 0, 1, 0);
  sound.playBgm("b", GameSound::kFadeIn, 1, 100, 3000, 1, 0);
  settle(0);
  settle(1);
  sound.setBgmOff(true);
  settle(0);
  settle(1);
  EXPECT_FALSE(channel(0).graphRunning());
  EXPECT_FALSE(channel(1).graphRunning());
  sound.setBgmOff(false);
  settle(1);
  EXPECT_TRUE(channel(1).graphRunning());
  EXPECT_FALSE(channel(0).graphRunning());
  const size_t at = pull(1000);
  EXPECT_TRUE(levelIs(capture.samples(), at, 1000, 0, 0, 0));
  EXPECT_TRUE(levelIs(capture.samples(), at, 1000, 1, scaled(16000, curve(100, 60))));
}

TEST_F(GameSoundTest, VoicesPlayOnTheirChannelAndNotifyTheirEnd) {
  EXPECT_FALSE(sound.playVoice("v01", 10, 0));
  EXPECT_FALSE(sound.playVoice("v01", -1, 0));
  EXPECT_TRUE(sound.playVoice("v01", 0, 0));
  settle(6);
  ASSERT_TRUE(pullUntil(capture, sound.manager().voiceEndEvent()));
  EXPECT_TRUE(eventually([&] { return !channel(6).workerRunning(); }));
  // With voices off a voice is opened but not heard, and switching off stops the one playing.
  sound.manager().voiceEndEvent().reset();
  sound.setVoiceOff(true);
  EXPECT_TRUE(sound.playVoice("v01", 0, 0));
  settle(6);
  EXPECT_FALSE(channel(6).graphRunning());
  sound.setVoiceOff(false);
  EXPECT_TRUE(sound.playVoice("v01", 0, 0));
  settle(6);
  sound.setVoiceOff(true);
  EXPECT_TRUE(eventually([&] { return !channel(6).workerRunning(); }));
  EXPECT_FALSE(sound.playVoice(nullptr, 0, 0));
}

TEST_F(GameSoundTest, VolumesReachTheirChannels) {
  sound.setVoiceVolume(30);
  for (int i = 6; i <= 10; ++i) EXPECT_EQ(channel(i).volume(), 30) << i;
  EXPECT_EQ(channel(11).volume(), 100);
  sound.playBgm("a", GameSound::kNormal, 0, 100, 0, 1, 0);
  settle(0);
  EXPECT_EQ(channel(0).volume(), 60);
  sound.setBgmVolume(30);
  EXPECT_EQ(channel(0).volume(), 30);
  EXPECT_EQ(channel(1).volume(), 100);
  EXPECT_EQ(channel(0).lastAttenuation(), curve(100, 30));
}

TEST_F(GameSoundTest, BgmPositionIsTheCurrentPiecesInTensOfMicroseconds) {
  uint32_t current = 9, stop = 9;
  sound.bgmPosition(current, stop);
  EXPECT_EQ(current, 0u);
  EXPECT_EQ(stop, 0u);
  sound.playBgm("a", GameSound::kNormal, 0, 100, 0, 1, 0);
  settle(0);
  pull(44100);
  sound.bgmPosition(current, stop);
  EXPECT_EQ(current, 100000u);
  EXPECT_EQ(stop, 400000u);
}

TEST_F(GameSoundTest, SavesTheMusicAndTheLoopingEffectsAndRestoresThem) {
  // Before any music the block is all defined words.
  EXPECT_EQ(savedBlock(8), le32s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  sound.playBgm("a", GameSound::kNormal, 0, 100, 0, 1, 0x100);
  sound.playSe(2, "b", GameSound::kNormal, 100, 0, 1, 0x40);
  std::vector<uint8_t> want = le32s({1});
  want.push_back('a');
  for (auto w : le32s({1, 0x100, 0, 0, 0, 0, 1})) want.push_back(w);
  want.push_back('b');
  for (auto w : le32s({0x40, 0, 0})) want.push_back(w);
  const auto block = savedBlock(8);
  EXPECT_EQ(block, want);
  std::vector<uint8_t> old = le32s({1});
  old.push_back('a');
  EXPECT_EQ(savedBlock(3), old);

  // A slot saved while music plays restores it: the music from the start, the effect looping.
  sound.clear();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(eventually([&] { return !channel(i).workerRunning(); })) << i;
  std::vector<uint8_t> copy = block;
  KTFile in;
  in.openImage(copy.data(), uint32_t(copy.size()));
  sound.load(in, 8);
  EXPECT_EQ(in.bytesLeft(), 0u);
  EXPECT_EQ(std::string(sound.bgmName().text()), "a");
  EXPECT_EQ(sound.bgmFlags(), 0x100);
  EXPECT_EQ(sound.bgmLoop(), 1);
  EXPECT_EQ(std::string(sound.seName(2).text()), "b");
  settle(0);
  settle(4);
  EXPECT_TRUE(channel(0).graphRunning());
  EXPECT_TRUE(channel(4).graphRunning());
  const size_t at = pull(1000);
  EXPECT_GT(capture.samples()[2 * at + 1], 0);  // the effect "b" on the right

  // Version 3 has only the name: the music restarts looping without effects.
  sound.clear();
  KTFile three;
  three.openImage(old.data(), uint32_t(old.size()));
  sound.load(three, 3);
  EXPECT_EQ(sound.bgmLoop(), 1);
  EXPECT_EQ(sound.bgmFlags(), 0);
  settle(0);
  EXPECT_TRUE(channel(0).graphRunning());

  // A damaged block raises the damage error; reading the block apart reads all of it and
  // names what load starts.
  std::vector<uint8_t> cut(block.begin(), block.begin() + 9);
  KTFile damaged;
  damaged.openImage(cut.data(), uint32_t(cut.size()));
  EXPECT_THROW(GameSound::readBlock(damaged, 8), KTErrorException);
  KTFile whole;
  whole.openImage(copy.data(), uint32_t(copy.size()));
  const GameSound::SavedBlock saved = GameSound::readBlock(whole, 8);
  EXPECT_EQ(whole.bytesLeft(), 0u);
  EXPECT_TRUE(saved.withEffects);
  EXPECT_FALSE(saved.bgmName.isEmpty());
}

TEST_F(GameSoundTest, LoadSettingsStoresTheWordsAndTheEffectVolumeIs100) {
  std::vector<uint8_t> words = le32s({1, 1, 0, 1, 45, 70, 40});
  KTFile file;
  file.openImage(words.data(), uint32_t(words.size()));
  sound.playBgm("a", GameSound::kNormal, 0, 100, 0, 1, 0);
  settle(0);
  sound.loadSettings(file);
  EXPECT_TRUE(sound.bgmOff());
  EXPECT_FALSE(sound.seOff());
  EXPECT_TRUE(sound.voiceOff());
  EXPECT_EQ(sound.bgmVolume(), 45);
  EXPECT_EQ(sound.voiceVolume(), 70);
  EXPECT_EQ(sound.seVolume(), 100);
  // Only stored: the music plays on at its volume.
  EXPECT_TRUE(channel(0).graphRunning());
  EXPECT_EQ(channel(0).volume(), 60);
}

}  // namespace
