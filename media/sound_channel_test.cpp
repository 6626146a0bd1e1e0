// Sound channels heard through the capture backend: the volume curve, fades on the test clock,
// the end of a stream (loop, notify, close), the whole conversion of short sounds, the command
// queue and the end of every thread.
#include "media/sound_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "foundation/kt_exception.h"
#include "media/pcm_conversion.h"
#include "media/sound_manager.h"
#include "media/testing/sound_test_support.h"
#include "platform/media/audio_mixer.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"

using namespace platform;
using namespace soundtest;

namespace {

class SoundChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    skipFileOpenErrors = 1;
    manager.init(nullptr);
  }
  void TearDown() override { manager.shutdown(); }

  SoundChannel& channel(int i = 0) { return manager.channel(i); }
  // Opens channel i as the manager's own channels are opened.
  bool open(int i, const char* name, int32_t flags) { return channel(i).open(manager.channelOwner(flags), name, flags); }
  // Plays channel i and waits until the graph runs.
  void playNow(int i) {
    manager.play(i);
    channel(i).waitDone();
  }

  ScopedTempFolder folder;
  CaptureAudioBackend capture;
  SoundManager manager;
};

TEST_F(SoundChannelTest, VolumeCurveGivesTheAttenuationAndTheLevelHeard) {
  ScopedTempFolder::write("c.wav", wave(constant(44100, 12000, -9000)));
  ASSERT_TRUE(open(0, "c.wav", 0));
  const struct {
    int32_t set, stored, attenuation;
  } cases[] = {{100, 100, 0}, {60, 60, -1280}, {50, 50, -2000}, {0, 0, -8000}, {150, 100, 0}, {-5, 0, -8000}};
  for (const auto& c : cases) {
    channel().setVolume(c.set);
    EXPECT_EQ(channel().volume(), c.stored) << c.set;
    EXPECT_EQ(channel().lastAttenuation(), c.attenuation) << c.set;
    EXPECT_EQ(curve(100, c.stored), c.attenuation);
  }
  // At any fade level, a volume of 0 is silence's -8000.
  channel().setFadeLevel(37);
  channel().setVolume(-5);
  EXPECT_EQ(channel().lastAttenuation(), -8000);
  channel().setFadeLevel(100);

  playNow(0);
  channel().setVolume(60);
  ASSERT_TRUE(capture.pull(2000));
  EXPECT_TRUE(levelIs(capture.samples(), 1000, 1000, 0, scaled(12000, -1280)));
  EXPECT_TRUE(levelIs(capture.samples(), 1000, 1000, 1, scaled(-9000, -1280)));
}

TEST_F(SoundChannelTest, FadeInRampsTheLevelByTicksOfTheClock) {
  TestClock clock;
  ScopedTempFolder::write("c.wav", wave(constant(44100 * 3, 20000, 20000)));
  ASSERT_TRUE(open(0, "c.wav", 0));
  manager.playFade(0, 1000);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  // Each 100 ms tick raises the level by 10; the block after it is heard at that level.
  for (int32_t level = 0; level <= 100; level += 10) {
    if (level > 0) {
      clock.advance(100);
      const int32_t want = curve(level, 100);
      ASSERT_TRUE(eventually([&] { return channel().lastAttenuation() == want && (level == 100 || clock.timedWaits() == 1); }))
          << level;
    }
    const size_t from = size_t(capture.framesCaptured());
    ASSERT_TRUE(capture.pull(4410));
    EXPECT_TRUE(levelIs(capture.samples(), from, 4410, 0, scaled(20000, curve(level, 100)))) << level;
  }
  // At 1000 ms the fade is over: the worker waits without a time-out again.
  EXPECT_TRUE(eventually([&] { return clock.timedWaits() == 0; }));
  EXPECT_EQ(channel().fadeLevel(), 100);
}

TEST_F(SoundChannelTest, AFadeInDuringAFadeOutGoesOnFromThePresentLevel) {
  TestClock clock;
  ScopedTempFolder::write("c.wav", wave(constant(44100 * 3, 20000, 20000)));
  ASSERT_TRUE(open(0, "c.wav", 0));
  playNow(0);
  channel().stop(1000);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  for (int i = 0; i < 6; ++i) {
    clock.advance(100);
    ASSERT_TRUE(eventually([&] { return channel().fadeLevel() == 90 - 10 * i && clock.timedWaits() == 1; }));
  }
  // At level 40 a fade in over 1000 ms goes on from 40: 600 ms more to full.
  channel().setPlaying(true);
  channel().post(SoundChannel::kPlay, 1000);
  channel().waitDone();
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  EXPECT_EQ(channel().fadeLevel(), 40);
  for (int32_t level = 50; level <= 100; level += 10) {
    clock.advance(100);
    ASSERT_TRUE(eventually([&] {
      return channel().lastAttenuation() == curve(level, 100) && (level == 100 || clock.timedWaits() == 1);
    })) << level;
  }
  EXPECT_TRUE(eventually([&] { return clock.timedWaits() == 0; }));
  EXPECT_TRUE(channel().workerRunning());
}

TEST_F(SoundChannelTest, AFadeOutEndsSilentAndEndsTheWorker) {
  TestClock clock;
  ScopedTempFolder::write("c.wav", wave(constant(44100 * 3, 20000, 20000)));
  ASSERT_TRUE(open(0, "c.wav", SoundChannel::kLoop));
  playNow(0);
  manager.stopFade(0, 500);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  for (int i = 0; i < 5; ++i) {
    clock.advance(100);
    ASSERT_TRUE(eventually([&] {
      return i == 4 ? !channel().workerRunning() : channel().fadeLevel() == 80 - 20 * i && clock.timedWaits() == 1;
    }));
  }
  ASSERT_TRUE(eventually([&] { return !channel().workerRunning(); }));
  EXPECT_EQ(channel().fadeLevel(), 0);
  EXPECT_EQ(channel().lastAttenuation(), -8000);
  EXPECT_FALSE(channel().playing());
  // The stream stays until close, but nothing runs it any more.
  EXPECT_TRUE(channel().hasStream());
  playNow(0);
  EXPECT_FALSE(channel().graphRunning());
}

TEST_F(SoundChannelTest, RestoreFullVolumeKeepsTheLoudnessAndRisesToFull) {
  TestClock clock;
  ScopedTempFolder::write("c.wav", wave(constant(44100 * 5, 20000, 20000)));
  ASSERT_TRUE(open(0, "c.wav", 0));
  playNow(0);
  channel().setVolume(40);
  const int32_t before = channel().lastAttenuation();
  EXPECT_EQ(channel().restoreFullVolume(), 40);
  EXPECT_EQ(channel().volume(), 100);
  EXPECT_EQ(channel().fadeLevel(), 40);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  EXPECT_EQ(channel().lastAttenuation(), before);
  // The rest of the 3000 ms, from level 40: 1800 ms.
  clock.advance(900);
  ASSERT_TRUE(eventually([&] { return channel().fadeLevel() == 70 && clock.timedWaits() == 1; }));
  clock.advance(900);
  ASSERT_TRUE(eventually([&] { return channel().lastAttenuation() == 0 && clock.timedWaits() == 0; }));
}

TEST_F(SoundChannelTest, ANonLoopingSoundNotifiesOnceAndClosesAtItsEnd) {
  const auto sound = ramp(10240);
  ScopedTempFolder::write("se.wav", wave(sound));
  ASSERT_TRUE(open(2, "se.wav", SoundChannel::kCloseAtEnd | SoundChannel::kNotifySeEnd));
  playNow(2);
  ASSERT_TRUE(pullUntil(capture, manager.seEndEvent(), 100000));
  EXPECT_FALSE(manager.voiceEndEvent().handle()->isSet());
  ASSERT_TRUE(eventually([&] { return !channel(2).workerRunning(); }));
  EXPECT_EQ(channelOf(capture.samples(), 0, 10240, 0), channelOf(sound, 0, 10240, 0));
  // Nothing more: the notice came once and the sound does not play again.
  manager.seEndEvent().reset();
  capture.clear();
  ASSERT_TRUE(capture.pull(20000));
  EXPECT_FALSE(manager.seEndEvent().handle()->isSet());
  EXPECT_TRUE(levelIs(capture.samples(), 0, 20000, 0, 0, 0));
}

// Stereo frames told apart within a pass and never silent: frame i is (i + 1, -(i + 1)).
std::vector<int16_t> counting(uint32_t frames) {
  std::vector<int16_t> s(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    s[2 * i] = int16_t(i + 1);
    s[2 * i + 1] = int16_t(-int32_t(i + 1));
  }
  return s;
}

// Stereo noise of a fixed seed, which Vorbis cannot make small.
std::vector<int16_t> noise(uint32_t frames) {
  std::vector<int16_t> s(size_t(frames) * 2);
  uint32_t x = 12345;
  for (int16_t& v : s) {
    x = x * 1103515245 + 12345;
    v = int16_t((x >> 16) & 0x3FFF) - 0x2000;
  }
  return s;
}

TEST_F(SoundChannelTest, ALoopJoinsItsStartToItsEndWithoutAGap) {
  // The short PCM pass is decoded ahead of the one heard and ends inside a mixing block; the
  // Vorbis one streams from the file as long music does.
  const auto pcm = counting(10000);
  ScopedTempFolder::write("pcm.wav", wave(pcm));
  const std::string ogg = fixtures::encodeVorbis(noise(44100 * 3), 2, 44100, 1.0f);
  ScopedTempFolder::write("vorbis.wav", fixtures::vorbisWave(ogg, 2, 44100, 44100 * 3));
  const struct {
    const char* name;
    std::vector<int16_t> pass;
    bool fromMemory;
  } cases[] = {{"pcm.wav", pcm, true}, {"vorbis.wav", fixtures::decodeVorbis(ogg), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager.seEndEvent().reset();
    capture.clear();
    ASSERT_TRUE(open(0, c.name, SoundChannel::kLoop | SoundChannel::kNotifySeEnd));
    EXPECT_EQ(channel(0).playsFromMemory(), c.fromMemory);
    playNow(0);
    const size_t frames = c.pass.size() / 2;
    const size_t heard = (3 * frames + 1023) / 1024 * 1024;
    while (size_t(capture.framesCaptured()) < heard) ASSERT_TRUE(capture.pull(1024));
    // Every frame heard is the pass's frame at that place: the last of a pass is followed by the
    // first of the next.
    const std::vector<int16_t>& got = capture.samples();
    for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], c.pass[k % c.pass.size()]) << "frame " << k / 2;
    // Each pass's end was told, and the position counts from the start of the pass heard.
    EXPECT_TRUE(eventually([&] { return manager.seEndEvent().handle()->isSet(); }));
    int64_t current = 0;
    channel(0).position(&current, nullptr);
    EXPECT_EQ(current, int64_t(heard % frames) * 10000000 / 44100);
    channel(0).close();
  }
}

TEST_F(SoundChannelTest, ALoopStoppedWithAFadeEndsAtItsEndPausedAtTheStart) {
  TestClock clock;  // the fade stays at its start
  const auto sound = counting(10000);
  ScopedTempFolder::write("bgm.wav", wave(sound));
  ASSERT_TRUE(open(0, "bgm.wav", SoundChannel::kLoop | SoundChannel::kNotifyVoiceEnd));
  playNow(0);
  manager.stopFade(0, 60000);
  channel(0).waitDone();
  ASSERT_TRUE(pullUntil(capture, manager.voiceEndEvent(), 100000));
  EXPECT_FALSE(channel(0).graphRunning());
  int64_t current = -1, stop = -1;
  channel(0).position(&current, &stop);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(stop, 10000LL * 10000000 / 44100);
  EXPECT_TRUE(channel(0).workerRunning());
  // The pass once, then silence: nothing of the start was heard after the end.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(capture.pull(1024));
  const size_t n = size_t(capture.framesCaptured());
  EXPECT_EQ(channelOf(capture.samples(), 0, 10000, 0), channelOf(sound, 0, 10000, 0));
  EXPECT_TRUE(levelIs(capture.samples(), 10000, n - 10000, 0, 0, 0));
}

TEST_F(SoundChannelTest, ASoundThatDoesNotLoopWaitsAtItsStartAndPlaysOnceMore) {
  const auto sound = counting(10000);
  const auto once = channelOf(sound, 0, 10000, 0);
  ScopedTempFolder::write("se.wav", wave(sound));
  ASSERT_TRUE(open(0, "se.wav", SoundChannel::kNotifySeEnd));
  playNow(0);
  ASSERT_TRUE(pullUntil(capture, manager.seEndEvent(), 100000));
  EXPECT_FALSE(channel(0).graphRunning());
  int64_t current = -1;
  channel(0).position(&current, nullptr);
  EXPECT_EQ(current, 0);
  manager.seEndEvent().reset();
  const size_t again = size_t(capture.framesCaptured());
  playNow(0);
  // The pulls go on while the worker handles an end: this one may start past the first's limit.
  ASSERT_TRUE(pullUntil(capture, manager.seEndEvent(), again + 100000));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(capture.pull(1024));
  // The sound, silence until it is played again, the sound from its start, and silence.
  const size_t n = size_t(capture.framesCaptured());
  EXPECT_EQ(channelOf(capture.samples(), 0, 10000, 0), once);
  EXPECT_TRUE(levelIs(capture.samples(), 10000, again - 10000, 0, 0, 0));
  EXPECT_EQ(channelOf(capture.samples(), again, 10000, 0), once);
  EXPECT_TRUE(levelIs(capture.samples(), again + 10000, n - again - 10000, 0, 0, 0));
}

TEST_F(SoundChannelTest, AStopAtOnceEndsTheWorkerAndLaterPlaysDoNothing) {
  ScopedTempFolder::write("c.wav", wave(constant(44100, 1000, 1000)));
  ASSERT_TRUE(open(0, "c.wav", 0));
  playNow(0);
  ASSERT_TRUE(eventually([&] { return channel().graphRunning(); }));
  manager.stop(0);
  ASSERT_TRUE(eventually([&] { return !channel().workerRunning(); }));
  EXPECT_FALSE(channel().graphRunning());
  playNow(0);
  manager.playFade(0, 100);
  EXPECT_FALSE(channel().graphRunning());
}

TEST_F(SoundChannelTest, CommandsPostedTogetherAllRunInOrder) {
  ScopedTempFolder::write("c.wav", wave(constant(44100 * 2, 1000, 1000)));
  ASSERT_TRUE(open(0, "c.wav", 0));
  // Posted without waiting: none replaces another.
  channel().setPlaying(true);
  channel().post(SoundChannel::kPlay, 0);
  channel().post(SoundChannel::kPause, 0);
  channel().post(SoundChannel::kSeek, 500);
  channel().post(SoundChannel::kPlay, 0);
  channel().waitDone();
  ASSERT_TRUE(eventually([&] { return channel().graphRunning(); }));
  int64_t current = 0;
  channel().position(&current, nullptr);
  EXPECT_EQ(current, 500LL * 10000);
  // A play followed at once by a stop with a fade plays, then fades.
  channel().post(SoundChannel::kStop, 60000);
  channel().waitDone();
  EXPECT_TRUE(channel().graphRunning());
  EXPECT_EQ(channel().fadeLevel(), 100);
}

TEST_F(SoundChannelTest, PositionIsTheSeekingPositionAndItsTensOfMicroseconds) {
  ScopedTempFolder::write("c.wav", wave(constant(44100, 1000, 1000)));
  int64_t current = 7, stop = 7;
  EXPECT_EQ(channel().position(&current, &stop), 0);
  ASSERT_TRUE(open(0, "c.wav", 0));
  playNow(0);
  ASSERT_TRUE(capture.pull(4410));
  EXPECT_EQ(channel().position(&current, &stop), 10000);
  EXPECT_EQ(current, 1000000);
  EXPECT_EQ(stop, 10000000);
  EXPECT_EQ(channel().position(nullptr, nullptr), 10000);
}

TEST_F(SoundChannelTest, ConvertsShortWavesWholeAndStreamsTheRest) {
  // 44 header bytes, then the data; the 140,001-byte file has one byte after its data chunk.
  const auto samples = ramp((140000 - 44) / 4);
  const std::string whole = wave(samples);
  ASSERT_EQ(whole.size(), 140000u);
  ScopedTempFolder::write("whole.wav", whole);
  ScopedTempFolder::write("stream.wav", whole + std::string(1, '\0'));
  const std::string mpa = fixtures::encodeMpegAudio(fixtures::toneSamples(4410, 2, 44100), 2, 44100);
  ASSERT_LT(mpa.size(), 140000u);
  ScopedTempFolder::write("mpeg.wav", mpa);
  const std::string ogg = fixtures::encodeVorbis(fixtures::toneSamples(22050, 2, 44100), 2, 44100);
  ScopedTempFolder::write("vorbis.wav", fixtures::vorbisWave(ogg, 2, 44100, 22050));
  const struct {
    const char* name;
    bool fromMemory;
  } cases[] = {{"whole.wav", true}, {"stream.wav", false}, {"mpeg.wav", false}, {"vorbis.wav", true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(open(0, c.name, 0)) << c.name;
    EXPECT_EQ(channel().playsFromMemory(), c.fromMemory) << c.name;
  }
  // Both forms play the same sound.
  for (const char* name : {"whole.wav", "stream.wav"}) {
    capture.clear();
    ASSERT_TRUE(open(0, name, 0));
    playNow(0);
    ASSERT_TRUE(capture.pull(4096));
    EXPECT_EQ(capture.samples(), std::vector<int16_t>(samples.begin(), samples.begin() + 8192)) << name;
  }
  // A short sound whose PCM would exceed the channel's bound streams: eight channels at 96 kHz
  // claiming the leanest byte rate make its 100,000 bytes over 100 MiB of PCM.
  const std::string many = fixtures::encodeVorbis(fixtures::toneSamples(9600, 8, 96000), 8, 96000);
  std::string large = fixtures::vorbisWave(many + std::string(100000 - many.size(), '\0'), 8, 96000, 9600);
  writeLe32(reinterpret_cast<uint8_t*>(large.data() + 28), 2000);
  WAVEFORMATEX target;
  makePcmFormat(16, 8, 96000, target);
  const std::span<const uint8_t> largeBytes(reinterpret_cast<const uint8_t*>(large.data()), large.size());
  ASSERT_GT(convertWaveImage(target, nullptr, 0, largeBytes), SoundChannel::kWholeConversionResultLimit);
  ScopedTempFolder::write("large.wav", large);
  const uint64_t before = conversionBytesAllocated();
  ASSERT_TRUE(open(0, "large.wav", 0));
  EXPECT_FALSE(channel().playsFromMemory());
  EXPECT_EQ(conversionBytesAllocated(), before);
  // Without the codec a Vorbis sound neither converts nor plays: the channel does not open.
  manager.shutdown();
  EXPECT_FALSE(open(0, "vorbis.wav", 0));
  EXPECT_FALSE(channel().hasStream());
}

TEST_F(SoundChannelTest, FilesThatCannotPlayLeaveTheChannelClosed) {
  ScopedTempFolder::write("short.wav", std::string("RIFF\x0c\0\0\0WAVE", 12));
  ScopedTempFolder::write("nowave.wav", std::string(40, 'x'));
  ScopedTempFolder::write("noise.wav", std::string(200000, '\x5a'));
  // Vorbis claiming 65533 channels at 4294925124 Hz and 90 MB/s: refused before anything is
  // converted or sized.
  const char* source = std::getenv("KT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream seed(std::string(source) + "/testdata/fuzz/convert_wave_image_fuzz/hostile_vorbis_format.wav",
                     std::ios::binary);
  const std::string hostile((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
  ASSERT_EQ(hostile.size(), 152u);
  ScopedTempFolder::write("hostile.wav", hostile);
  const uint64_t before = conversionBytesAllocated();
  for (const char* name : {"missing.wav", "short.wav", "nowave.wav", "noise.wav", "hostile.wav", "toolong"}) {
    EXPECT_FALSE(open(0, name, SoundChannel::kLoop)) << name;
    EXPECT_FALSE(channel().hasStream()) << name;
    EXPECT_FALSE(channel().workerRunning()) << name;
    // Every operation on a closed channel does nothing.
    playNow(0);
    channel().stop(100);
    EXPECT_EQ(channel().restoreFullVolume(), channel().volume());
  }
  EXPECT_EQ(conversionBytesAllocated(), before);
}

TEST_F(SoundChannelTest, EveryThreadEndsOnEveryWayOut) {
  ScopedTempFolder::write("c.wav", wave(constant(44100 * 2, 1000, 1000)));
  ScopedTempFolder::write("long.wav", wave(constant(44100 * 3, 1000, 1000)));
  // Close while playing, a new open over a playing channel, the close at the end of the stream,
  // and the manager's shutdown: no worker is left.
  ASSERT_TRUE(open(0, "c.wav", 0));
  playNow(0);
  channel(0).close();
  EXPECT_FALSE(channel(0).workerRunning());
  ASSERT_TRUE(open(1, "long.wav", SoundChannel::kLoop));
  manager.playFade(1, 2000);
  ASSERT_TRUE(open(1, "c.wav", SoundChannel::kCloseAtEnd));
  playNow(1);
  for (int i = 3; i < 6; ++i) {
    ASSERT_TRUE(open(i, "long.wav", SoundChannel::kLoop));
    manager.play(i);
  }
  manager.stopAll();
  ASSERT_TRUE(capture.pull(1024));
  manager.shutdown();
  for (int i = 0; i < SoundManager::kChannelCount; ++i) {
    EXPECT_FALSE(channel(i).workerRunning()) << i;
    EXPECT_FALSE(channel(i).hasStream()) << i;
  }
}

TEST_F(SoundChannelTest, AChannelClosedAfterItsWorkerEndedIsIdle) {
  ScopedTempFolder::write("c.wav", wave(constant(44100, 1000, 1000)));
  ASSERT_TRUE(open(0, "c.wav", 0));
  playNow(0);
  channel(0).stop(0);
  ASSERT_TRUE(eventually([&] { return !channel(0).workerRunning(); }));
  channel(0).close();
  // waitDone has no limit of its own: it is watched from here, and an open releases it.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    channel(0).waitDone();
    returned = true;
  });
  EXPECT_TRUE(eventually([&] { return returned.load(); }));
  if (!returned) open(0, "c.wav", 0);
  waiter.join();
}

TEST(MediaError, GivesTheTextOfItsCode) {
  EXPECT_STREQ(mediaErrorText(hr(0x8878001E)), "DSERR_CONTROLUNAVAIL");
  EXPECT_EQ(std::string(mediaErrorText(hr(0x80004004))).substr(0, 9), "E_ABORT  ");
  // 不明なエラーです。… for a code the table lacks.
  const std::string unknown = mediaErrorText(E_INVALIDARG);
  EXPECT_EQ(unknown.substr(0, 4), "\x95s\x96\xbe");
  try {
    throwMediaError(E_INVALIDARG);
    FAIL();
  } catch (const KTErrorException& e) {
    EXPECT_EQ(uint32_t(e.code()), 0x80070057u);
    EXPECT_EQ(std::string(e.message().text()), unknown);
  }
}

}  // namespace
