// The nine standard audio effects, reached as the sound channel reaches them (enumerated by
// name, made by the effect wrapper), each on a fixed input against a small model of what its
// default parameters mean.
#include "platform/media/audio_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/media/dmo.h"
#include "platform/media/guids.h"
#include "platform/media/interfaces.h"

using namespace platform;
using namespace platform::effect_defaults;

namespace {

constexpr double kRate = 44100;
constexpr double kPi = std::numbers::pi;

// The effect enumerated under name, made through the wrapper filter.
std::shared_ptr<AudioEffect> effectNamed(const std::u16string& name) {
  ComPtr<IEnumDMO> found;
  if (failed(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, found.put()))) return {};
  CLSID clsid, chosen{};
  WCHAR* text = nullptr;
  uint32_t fetched = 0;
  while (found->Next(1, &clsid, &text, &fetched) == S_OK) {
    if (name == text) chosen = clsid;
    coTaskMemFree(text);
  }
  ComPtr<IBaseFilter> filter;
  if (failed(coCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid())) ||
      failed(filter.as<IDMOWrapperFilter>(IID_IDMOWrapperFilter)->Init(chosen, DMOCATEGORY_AUDIO_EFFECT))) {
    return {};
  }
  return effectOfFilter(filter.get());
}

// Runs the effect over the whole signal in blocks of the given size, as the mixer does.
std::vector<int16_t> run(const std::u16string& name, std::vector<int16_t> stereo, size_t block = 1024) {
  std::shared_ptr<AudioEffect> effect = effectNamed(name);
  if (!effect) {
    ADD_FAILURE() << "no effect";
    return {};
  }
  const size_t frames = stereo.size() / 2;
  for (size_t at = 0; at < frames; at += block) effect->process(stereo.data() + 2 * at, std::min(block, frames - at));
  return stereo;
}

std::vector<int16_t> silence(size_t frames) { return std::vector<int16_t>(frames * 2, 0); }

// Two sines per side, different on each.
std::vector<int16_t> tone(size_t frames) {
  std::vector<int16_t> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    s[2 * i] = int16_t(std::lround(9000 * std::sin(2 * kPi * 440 * t) + 4000 * std::sin(2 * kPi * 3100 * t)));
    s[2 * i + 1] = int16_t(std::lround(7000 * std::sin(2 * kPi * 660 * t) + 5000 * std::sin(2 * kPi * 2400 * t)));
  }
  return s;
}

// Noise for the first frames (a fixed sequence), then silence.
std::vector<int16_t> burst(size_t frames, size_t noisy) {
  std::vector<int16_t> s(frames * 2, 0);
  uint32_t x = 12345;
  for (size_t i = 0; i < noisy * 2; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = int16_t(int32_t((x >> 16) & 0x7FFF) - 16384);
  }
  return s;
}

int16_t clip(double v) { return int16_t(std::clamp<long>(std::lround(v), -32768, 32767)); }

void expectNear(const std::vector<int16_t>& got, const std::vector<int16_t>& want, int tolerance) {
  ASSERT_EQ(got.size(), want.size());
  size_t bad = 0, first = 0;
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(got[i] - want[i]);
    if (d > tolerance && bad++ == 0) first = i;
    worst = std::max(worst, d);
  }
  EXPECT_EQ(bad, 0u) << "first at sample " << first << ", worst " << worst;
}

// The time for the energy to fall by 60 dB, from two windows of both sides.
double decayTime(const std::vector<int16_t>& s, double t1, double t2, double window) {
  auto energy = [&](double t) {
    double e = 0;
    for (size_t i = size_t(t * kRate) * 2; i < size_t((t + window) * kRate) * 2; ++i) e += double(s[i]) * s[i];
    return e;
  };
  const double drop = 10 * std::log10(energy(t2) / energy(t1));
  return 60 * (t2 - t1) / -drop;
}

TEST(AudioEffects, AllNineAreInstalledAndGiveTheSameWhateverTheBlocks) {
  const std::u16string names[] = {u"Chorus", u"Compressor", u"Distortion", u"Echo",       u"I3DL2Reverb",
                                  u"Flanger", u"Gargle",     u"ParamEq",    u"WavesReverb"};
  const auto input = tone(30000);
  for (const auto& name : names) {
    const auto whole = run(name, input, 30000);
    EXPECT_EQ(run(name, input, 1), whole);
    EXPECT_EQ(run(name, input, 441), whole);
    if (name != u"ParamEq") {
      EXPECT_NE(whole, input);
    }
  }
}

TEST(AudioEffects, EchoRepeatsAnImpulseEvery500MsAtHalfTheLevel) {
  auto input = silence(80000);
  input[0] = 20000;          // left, frame 0
  input[2 * 100 + 1] = 10000;  // right, frame 100
  auto want = silence(80000);
  for (int k = 0; k < 4; ++k) {
    // Dry and wet at 50 %: the first repeat as loud as what stays dry, each further one half.
    const double level = k == 0 ? 0.5 : 0.5 * std::pow(0.5, k - 1);
    want[2 * size_t(22050 * k)] = clip(20000 * level);
    want[2 * size_t(22050 * k + 100) + 1] = clip(10000 * level);
  }
  EXPECT_EQ(run(u"Echo", input), want);
}

TEST(AudioEffects, GargleFollowsATwentyHertzTriangle) {
  std::vector<int16_t> input(2 * 6000, 10000);
  const auto got = run(u"Gargle", input);
  std::vector<int16_t> want(input.size());
  for (size_t i = 0; i < 6000; ++i) {
    const double phase = double(i % 2205) / 2205;
    want[2 * i] = want[2 * i + 1] = clip(10000 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase));
  }
  EXPECT_EQ(got, want);
}

TEST(AudioEffects, ParamEqAtItsFlatDefaultLeavesTheSound) {
  const auto input = tone(10000);
  EXPECT_EQ(run(u"ParamEq", input), input);
}

TEST(AudioEffects, CompressorDelaysBy4MsAndPullsLoudSoundTowardsItsThreshold) {
  // Below the threshold (-30 dBFS): only the 4 ms predelay.
  std::vector<int16_t> quiet(2 * 4000, 1036);
  const auto q = run(u"Compressor", quiet);
  auto delayed = quiet;
  std::fill(delayed.begin(), delayed.begin() + 2 * 176, 0);
  EXPECT_EQ(q, delayed);

  // Silence, then -6 dBFS: settled, 14 dB over the threshold come down to 14 / 3.
  auto loud = silence(44100);
  std::fill(loud.begin() + 2 * 1000, loud.end(), 16384);
  const auto l = run(u"Compressor", loud);
  const double over = 20 * std::log10(16384.0 / 32768) - kCompressorThreshold;
  const int16_t settled = clip(16384 * std::pow(10.0, -over * (1 - 1 / kCompressorRatio) / 20));
  EXPECT_NEAR(l[2 * 40000], settled, 1);
  EXPECT_NEAR(l[2 * 40000 + 1], settled, 1);
  // The predelay lets the gain start to fall before the loud sound is heard.
  EXPECT_EQ(l[2 * 1175], 0);
  EXPECT_LT(l[2 * 1176], 16384 * 0.8);
  EXPECT_GT(l[2 * 1176], settled);
}

// Chorus and flanger as written down: a delay line per side read at a delay the sine moves.
std::vector<int16_t> modulatedModel(const Modulated& m, const std::vector<int16_t>& input) {
  const size_t frames = input.size() / 2;
  std::vector<int16_t> out(input.size());
  const double centre = m.delayMs * kRate / 1000;
  for (int side = 0; side < 2; ++side) {
    std::vector<double> written;  // what entered the delay line, frame by frame
    for (size_t n = 0; n < frames; ++n) {
      const double phase = 2 * kPi * m.frequency * double(n) / kRate + (side ? m.phaseDegrees * kPi / 180 : 0);
      const double delay = std::max(1.0, centre * (1 + m.depth / 100 * std::sin(phase)));
      auto past = [&](double k) { return k <= double(n) ? written[size_t(double(n) - k)] : 0.0; };
      const double whole = std::floor(delay), f = delay - whole;
      const double wet = past(whole) * (1 - f) + past(whole + 1) * f;
      const double x = input[2 * n + size_t(side)];
      written.push_back(x + m.feedback / 100 * wet);
      out[2 * n + size_t(side)] = clip((1 - m.wetDryMix / 100) * x + m.wetDryMix / 100 * wet);
    }
  }
  return out;
}

TEST(AudioEffects, ChorusAndFlangerMatchTheirModulatedDelays) {
  const auto input = tone(44100);
  expectNear(run(u"Chorus", input), modulatedModel(kChorus, input), 1);
  expectNear(run(u"Flanger", input), modulatedModel(kFlanger, input), 1);
}

TEST(AudioEffects, DistortionMatchesItsFilterShaperFilterChain) {
  const auto input = tone(20000);
  // Audio EQ cookbook sections, run in double.
  struct Section {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      return y;
    }
  };
  auto lowpass = [](double f) {
    const double w = 2 * kPi * f / kRate, a = std::sin(w) / std::sqrt(2.0), c = std::cos(w), a0 = 1 + a;
    return Section{(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - a) / a0};
  };
  auto bandpass = [](double f, double q) {
    const double w = 2 * kPi * f / kRate, a = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + a;
    return Section{a / a0, 0, -a / a0, -2 * c / a0, (1 - a) / a0};
  };
  std::vector<int16_t> want(input.size());
  const double edge = kDistortionEdge / 100, k = 2 * edge / (1 - edge);
  for (int side = 0; side < 2; ++side) {
    Section pre = lowpass(kDistortionPreLowpass);
    Section post = bandpass(kDistortionPostEqCentre, kDistortionPostEqCentre / kDistortionPostEqBandwidth);
    for (size_t n = 0; n < input.size() / 2; ++n) {
      const double u = pre(input[2 * n + size_t(side)] / 32768.0);
      const double shaped = (1 + k) * u / (1 + k * std::abs(u));
      want[2 * n + size_t(side)] = clip(post(shaped) * std::pow(10.0, kDistortionGain / 20) * 32768);
    }
  }
  expectNear(run(u"Distortion", input), want, 1);
}

TEST(AudioEffects, WavesReverbKeepsTheDrySoundAndDiesAwayInItsReverbTime) {
  auto impulse = silence(2000);
  impulse[0] = 20000;
  impulse[1] = -20000;
  const auto got = run(u"WavesReverb", impulse);
  EXPECT_EQ(got[0], 20000);
  EXPECT_EQ(got[1], -20000);
  // Nothing before its shortest comb (1422 frames left, 1445 right).
  for (size_t i = 1; i < 1422; ++i) ASSERT_EQ(got[2 * i], 0) << i;
  for (size_t i = 1; i < 1445; ++i) ASSERT_EQ(got[2 * i + 1], 0) << i;
  EXPECT_NE(got[2 * 1422], 0);

  const auto tail = run(u"WavesReverb", burst(3 * 44100, 2205));
  EXPECT_NEAR(decayTime(tail, 0.3, 0.8, 0.1), kWavesReverbTime / 1000, 0.15);
  EXPECT_NE(std::vector<int16_t>(tail.begin() + 4410 * 2, tail.end()),
            [&] {
              // The sides decay alike but not in step.
              std::vector<int16_t> swapped(tail.begin() + 4410 * 2, tail.end());
              for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
              return swapped;
            }());
}

TEST(AudioEffects, I3dl2ReverbReflectsAfter7MsAndDecaysIn149Seconds) {
  auto impulse = silence(1000);
  impulse[0] = impulse[1] = 30000;
  const auto got = run(u"I3DL2Reverb", impulse);
  EXPECT_EQ(got[0], 30000);
  EXPECT_EQ(got[1], 30000);
  for (size_t i = 2; i < 2 * 309; ++i) ASSERT_EQ(got[i], 0) << i / 2;
  // The first reflection: the room's level and the reflections' level, after the room's
  // high-frequency filter (a one-pole low-pass at -1 dB at 5 kHz passes 1 - p of an impulse).
  const double g = std::pow(10.0, kI3dl2RoomHf / 2000), c = std::cos(2 * kPi * kI3dl2HfReference / kRate);
  const double b = 1 - g * g * c, a = 1 - g * g, p = (b - std::sqrt(b * b - a * a)) / a;
  const double first = 30000 * std::pow(10.0, kI3dl2Room / 2000) * std::pow(10.0, kI3dl2Reflections / 2000) * (1 - p);
  EXPECT_NEAR(got[2 * 309], first, 1);
  EXPECT_NEAR(got[2 * 309 + 1], first * 0.5, 1);

  const auto tail = run(u"I3DL2Reverb", burst(3 * 44100, 2205));
  EXPECT_NEAR(decayTime(tail, 0.3, 1.0, 0.1), kI3dl2DecayTime, 0.25);
}

}  // namespace
