#include "platform/media/audio_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "platform/sync/thread.h"
#include "platform/testing/capture_audio_backend.h"

namespace platform {
namespace {

TEST(AudioMixerGain, FollowsTenToTheVolumeOverTwoThousand) {
  const struct {
    int32_t volume;
    float gain;
  } cases[] = {{0, 1.0f}, {-2000, 0.1f}, {-4000, 0.01f}, {-600, 0.501187f}, {-10000, 0.0f}, {-12000, 0.0f}, {100, 1.0f}};
  for (const auto& c : cases) EXPECT_NEAR(gainOfVolume(c.volume), c.gain, 1e-5) << c.volume;
}

std::vector<int16_t> ramp(size_t frames, int16_t scale) {
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = int16_t((int(i % 200) - 100) * scale);
    out[2 * i + 1] = int16_t(-(int(i % 200) - 100) * scale);
  }
  return out;
}

TEST(AudioMixer, SumsRunningStreamsWithTheirGainsAndSaturates) {
  CaptureAudioBackend capture;
  auto a = AudioMixer::instance().createStream(1000);
  auto b = AudioMixer::instance().createStream(1000);
  auto paused = AudioMixer::instance().createStream(1000);
  const auto ra = ramp(500, 100), rb = ramp(500, 300);
  ASSERT_TRUE(a->write(ra.data(), 500));
  ASSERT_TRUE(b->write(rb.data(), 500));
  ASSERT_TRUE(paused->write(ra.data(), 500));
  b->setVolume(-2000);
  a->setRunning(true);
  b->setRunning(true);
  ASSERT_TRUE(capture.pull(500));
  for (size_t i = 0; i < 1000; ++i) {
    const int want = std::clamp(ra[i] + int(std::lrintf(rb[i] * gainOfVolume(-2000))), -32768, 32767);
    ASSERT_EQ(capture.samples()[i], want) << i;
  }
  EXPECT_EQ(a->framesPlayed(), 500);
  EXPECT_EQ(paused->framesPlayed(), 0);

  // Two loud streams clip instead of wrapping.
  const std::vector<int16_t> loud(200, 30000);
  a->write(loud.data(), 100);
  b->setVolume(0);
  b->write(loud.data(), 100);
  capture.clear();
  ASSERT_TRUE(capture.pull(100));
  EXPECT_EQ(capture.samples()[0], 32767);
}

TEST(AudioMixer, ReportsTheEndOnceTheLastFramePlayed) {
  CaptureAudioBackend capture;
  auto s = AudioMixer::instance().createStream(1000);
  std::atomic<int> ends{0};
  s->setOnEnd([&] { ++ends; });
  const auto r = ramp(300, 10);
  s->write(r.data(), 300);
  s->endOfStream();
  s->setRunning(true);
  ASSERT_TRUE(capture.pull(200));
  EXPECT_EQ(ends, 0);
  EXPECT_FALSE(s->ended());
  ASSERT_TRUE(capture.pull(200));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(s->ended());
  ASSERT_TRUE(capture.pull(200));
  EXPECT_EQ(ends, 1);
  // The capture holds the 300 frames and then silence.
  EXPECT_EQ(capture.samples()[599], r[599]);
  EXPECT_EQ(capture.samples()[600], 0);
}

// A writer that filled its stream rests until half of it has played; a pull that asks for more
// than is left wakes it rather than waiting out its time.
TEST(AudioMixer, APullLargerThanWhatIsLeftWakesAResterWriter) {
  CaptureAudioBackend capture;
  auto s = AudioMixer::instance().createStream(1000);
  s->setRunning(true);
  const auto r = ramp(3000, 10);
  auto writer = Thread::start([&] { return s->write(r.data(), 3000) ? 0u : 1u; }, true);
  bool pulled = capture.pull(300, 5000);  // the writer put in 1000 at once: 700 are left
  for (int i = 0; pulled && i < 3; ++i) pulled = capture.pull(800, 5000);
  EXPECT_TRUE(pulled && capture.pull(300, 5000)) << "a pull waited for a resting writer";
  s->cancelWrites();  // lets a writer still waiting go
  writer->join();
  EXPECT_EQ(writer->exitCode(), 0u);
  EXPECT_EQ(capture.samples(), r);
}

// Several decoding threads feed their streams while the capture mixes: every frame arrives once,
// in order, whatever the timing.
TEST(AudioMixer, MixesStreamsFedFromManyThreads) {
  CaptureAudioBackend capture;
  constexpr int kStreams = 6;
  constexpr size_t kFrames = 20000;
  std::vector<std::shared_ptr<MixerStream>> streams;
  std::vector<std::shared_ptr<Thread>> writers;
  for (int k = 0; k < kStreams; ++k) {
    streams.push_back(AudioMixer::instance().createStream(2048));
    streams.back()->setVolume(k == 0 ? 0 : -10000);  // only the first is heard
    streams.back()->setRunning(true);
  }
  for (int k = 0; k < kStreams; ++k) {
    writers.push_back(Thread::start(
        [&, k] {
          std::vector<int16_t> block(2 * 257);
          for (size_t done = 0; done < kFrames;) {
            const size_t n = std::min<size_t>(257, kFrames - done);
            for (size_t i = 0; i < n; ++i) block[2 * i] = block[2 * i + 1] = int16_t((done + i) % 30000);
            if (!streams[size_t(k)]->write(block.data(), n)) return 1u;
            done += n;
          }
          streams[size_t(k)]->endOfStream();
          return 0u;
        },
        true));
  }
  while (capture.framesCaptured() < int64_t(kFrames)) ASSERT_TRUE(capture.pull(999));
  for (auto& w : writers) {
    w->join();
    EXPECT_EQ(w->exitCode(), 0u);
  }
  for (size_t i = 0; i < kFrames; ++i) ASSERT_EQ(capture.samples()[2 * i], int16_t(i % 30000)) << i;
  // A writer waiting for room is released by cancelWrites.
  auto s = AudioMixer::instance().createStream(16);
  std::vector<int16_t> big(2 * 64, 1);
  auto blocked = Thread::start([&] { return s->write(big.data(), 64) ? 1u : 0u; }, true);
  s->cancelWrites();
  blocked->join();
  EXPECT_EQ(blocked->exitCode(), 0u);
}

}  // namespace
}  // namespace platform
