// Sound decoding and mixing. A 3-minute Vorbis sound converted whole through the compression
// manager's Vorbis driver beside libvorbisfile decoding the same stream alone; and the mixer's
// time for one second of six 44.1 kHz stereo streams beside one second of real time, which is the
// fraction of a core the mix takes.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "media/pcm_conversion.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/vorbis_driver.h"
#include "platform/testing/capture_audio_backend.h"
#include "tools/media_fixtures/media_fixtures.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 180 * kRate;

struct Sound {
  std::string ogg;
  std::string wave;
  Sound() {
    const auto samples = fixtures::toneSamples(kFrames, 2, kRate);
    ogg = fixtures::encodeVorbis(samples, 2, kRate, 0.3f);
    wave = fixtures::vorbisWave(ogg, 2, kRate, kFrames);
  }
};

const Sound& sound() {
  static const Sound s;
  return s;
}

void BM_VorbisThroughDriver(benchmark::State& state) {
  static const bool registered = [] {
    platform::HACMDRIVERID id = nullptr;
    platform::acmDriverAddA(&id, nullptr, reinterpret_cast<intptr_t>(&platform::vorbisDriverProc), 0,
                            platform::ACM_DRIVERADDF_FUNCTION);
    return id != nullptr;
  }();
  if (!registered) state.SkipWithError("no driver");
  const std::string& wave = sound().wave;
  std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(wave.data()), wave.size());
  WAVEFORMATEX target;
  makePcmFormat(16, 2, kRate, target);
  const uint32_t need = convertWaveImage(target, nullptr, 0, image);
  std::vector<uint8_t> out(need + 2048);
  for (auto _ : state) {
    const uint32_t n = convertWaveImage(target, out.data(), need, image);
    if (n == 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
}

// libvorbisfile alone: the stream in memory decoded straight into a buffer of the right size.
void BM_VorbisLibvorbisfile(benchmark::State& state) {
  const std::string& ogg = sound().ogg;
  std::vector<char> out(size_t(kFrames) * 4 + 65536);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixtures::decodeVorbisInto(ogg, out.data(), out.size()));
  }
}

void BM_MixSixStreamsOneSecond(benchmark::State& state) {
  platform::CaptureAudioBackend capture;  // keeps the sound device closed
  platform::AudioMixer& mixer = platform::AudioMixer::instance();
  std::vector<std::shared_ptr<platform::MixerStream>> streams;
  const auto tone = fixtures::toneSamples(kRate, 2, kRate);
  for (int i = 0; i < 6; ++i) {
    streams.push_back(mixer.createStream(kRate));
    streams.back()->setVolume(-600 * i);
    streams.back()->setRunning(true);
  }
  std::vector<int16_t> out(1024 * 2);
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& s : streams) s->write(tone.data(), kRate);
    state.ResumeTiming();
    for (uint32_t done = 0; done < kRate; done += 1024) mixer.mix(out.data(), std::min<uint32_t>(1024, kRate - done));
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_OneSecond(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
}

BENCHMARK(BM_VorbisThroughDriver)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VorbisLibvorbisfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixSixStreamsOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv,
                       {{"BM_VorbisThroughDriver/real_time", "BM_VorbisLibvorbisfile/real_time", "1.1"},
                        {"BM_MixSixStreamsOneSecond/real_time", "BM_OneSecond/iterations:2/real_time", "0.02"}});
}
