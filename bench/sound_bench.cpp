// The sound tags on the real front end, heard through the capture backend. The real time from an
// SE tag's command step to the first pulled block that holds its sound, beside the sound device's
// buffer period (1024 frames at 44.1 kHz; aim: within one period); and the process's CPU time
// while one second of two music pieces cross-fading, four looping effects and a voice through
// "Echo" is mixed and pulled, beside one second of real time (the fraction of a core; aim 0.03).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "core/game.h"
#include "core/game_sound_link.h"
#include "platform/media/audio_mixer.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/scoped_temp_folder.h"
#include "tools/media_fixtures/media_fixtures.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kPeriodFrames = 1024;

GameSound* front = nullptr;
GameSoundLink* soundControl = nullptr;
platform::CaptureAudioBackend* capture = nullptr;

KTString text(const char* s) { return KTString(s, -1); }

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Whether the capture holds a sample that is not 0.
bool heard() {
  const std::vector<int16_t>& s = capture->samples();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 0) return true;
  }
  return false;
}

void BM_SeTagToFirstSample(benchmark::State& state) {
  Game game(GameLinks{nullptr, nullptr, nullptr, soundControl, nullptr, nullptr});
  platform::ScopedTempFolder::write("Script/se.txt", "<SE src=\"shot\">");
  for (auto _ : state) {
    state.PauseTiming();
    front->stopSe(0);
    capture->clear();
    game.scriptHolder().script().load(text("Script\\se.txt"));
    state.ResumeTiming();
    game.stepCommand();
    // Blocks are pulled as fast as they mix until one holds the effect (for at most 5 s).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      capture->clear();
      if (!capture->pull(kPeriodFrames) || std::chrono::steady_clock::now() > until) {
        state.SkipWithError("the effect was not heard");
        return;
      }
      if (heard()) break;
    }
  }
}

void BM_BufferPeriod(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::microseconds(kPeriodFrames * 1000000ull / kRate));
}

void BM_SevenChannelsOneSecond(benchmark::State& state) {
  Game game(GameLinks{nullptr, nullptr, nullptr, soundControl, nullptr, nullptr});
  game.profile().voiceClasses = {{text("A"), 1}};
  platform::ScopedTempFolder::write(
      "Script/scene.txt",
      "<BGM src=\"m01\"><BGM src=\"m02\" old=\"fadeout\" time=\"100\">"
      "<SE id=\"0\" src=\"rain\" loop=\"ON\"><SE id=\"1\" src=\"wind\" loop=\"ON\">"
      "<SE id=\"2\" src=\"rain\" loop=\"ON\"><SE id=\"3\" src=\"wind\" loop=\"ON\">"
      "<VOICE name=\"A\" src=\"v01\" effect=\"\x83G\x83R\x81[\">");
  game.scriptHolder().script().load(text("Script\\scene.txt"));
  while (game.stepCommand() != 0) {
  }
  int running = 0;
  for (int i = 0; i < SoundManager::kChannelCount; ++i) {
    front->manager().channel(i).waitDone();
    if (front->manager().channel(i).graphRunning()) ++running;
  }
  if (running != 7) state.SkipWithError("the scene does not play on seven channels");
  for (auto _ : state) {
    const double start = processCpuSeconds();
    for (uint32_t done = 0; done < kRate; done += kPeriodFrames) {
      if (!capture->pull(kPeriodFrames)) {
        state.SkipWithError("a stream ran dry");
        return;
      }
    }
    state.SetIterationTime(processCpuSeconds() - start);
    state.PauseTiming();
    capture->clear();
    state.ResumeTiming();
  }
  front->clear();
}

void BM_OneSecond(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
}

BENCHMARK(BM_SeTagToFirstSample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferPeriod)->Unit(benchmark::kMillisecond)->UseRealTime();
// Ten seconds of the looping scene in all.
BENCHMARK(BM_SevenChannelsOneSecond)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_OneSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  platform::ScopedTempFolder folder;
  std::filesystem::create_directories("Script");
  std::filesystem::create_directories("SOUND");
  std::filesystem::create_directories("VOICE");
  // Music is Vorbis and streams; the effects and the voice are short PCM, converted whole.
  for (const char* name : {"SOUND/m01.wav", "SOUND/m02.wav"}) {
    const auto music = fixtures::toneSamples(30 * kRate, 2, kRate);
    platform::ScopedTempFolder::write(name, fixtures::vorbisWave(fixtures::encodeVorbis(music, 2, kRate), 2, kRate,
                                                                 30 * kRate));
  }
  platform::ScopedTempFolder::write("SOUND/shot.wav", fixtures::pcmWave(fixtures::toneSamples(kRate / 4, 2, kRate), 2, kRate));
  platform::ScopedTempFolder::write("SOUND/rain.wav", fixtures::pcmWave(fixtures::toneSamples(kRate / 2, 2, kRate, 0.1), 2, kRate));
  platform::ScopedTempFolder::write("SOUND/wind.wav", fixtures::pcmWave(fixtures::toneSamples(kRate / 3, 2, kRate, 0.1), 2, kRate));
  // The voice lasts the whole measurement.
  platform::ScopedTempFolder::write("VOICE/v01.wav", fixtures::pcmWave(fixtures::toneSamples(11 * kRate, 2, kRate), 2, kRate));
  skipFileOpenErrors = 1;

  platform::CaptureAudioBackend backend;
  GameSound sound;
  GameSoundLink soundLink(sound);
  capture = &backend;
  front = &sound;
  soundControl = &soundLink;
  soundLink.init(nullptr);
  const int result =
      runWithRatios(argc, argv,
                    {{"BM_SeTagToFirstSample/real_time", "BM_BufferPeriod/real_time", "1"},
                     {"BM_SevenChannelsOneSecond/iterations:10/manual_time", "BM_OneSecond/iterations:2/real_time",
                      "0.03"}});
  soundLink.shutdown();
  return result;
}
