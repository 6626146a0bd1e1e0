#include "tools/demo_sounds/demo_sounds.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "tools/media_fixtures/media_fixtures.h"

namespace demo_sounds {

namespace {

constexpr double kTau = 2 * std::numbers::pi;

// A stereo mix in doubles, stored as 16 bits at the end.
class Mix {
 public:
  explicit Mix(double seconds) : left_(frames(seconds)), right_(frames(seconds)) {}
  static size_t frames(double seconds) { return static_cast<size_t>(seconds * kRate); }
  size_t size() const { return left_.size(); }
  // Adds value at frame i, placed by pan (-1 left .. 1 right).
  void add(size_t i, double value, double pan) {
    if (i >= left_.size()) return;
    left_[i] += value * std::sqrt((1 - pan) / 2);
    right_[i] += value * std::sqrt((1 + pan) / 2);
  }
  std::vector<int16_t> samples(double peak) const {
    double most = 1e-9;
    for (size_t i = 0; i < size(); ++i) most = std::max({most, std::abs(left_[i]), std::abs(right_[i])});
    const double gain = peak * 32767 / most;
    std::vector<int16_t> out(size() * 2);
    for (size_t i = 0; i < size(); ++i) {
      out[2 * i] = static_cast<int16_t>(std::lrint(left_[i] * gain));
      out[2 * i + 1] = static_cast<int16_t>(std::lrint(right_[i] * gain));
    }
    return out;
  }

 private:
  std::vector<double> left_, right_;
};

double noteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A soft plucked tone: a sine with a little second and third harmonic, a short attack and an
// exponential decay.
void pluck(Mix& mix, double at, double seconds, int midi, double level, double pan) {
  const double hz = noteHz(midi);
  const size_t start = Mix::frames(at);
  const size_t n = Mix::frames(seconds);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double envelope = std::min(1.0, t / 0.01) * std::exp(-3.0 * t / seconds) * (1.0 - double(i) / n);
    const double phase = kTau * hz * t;
    mix.add(start + i, level * envelope * (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase)),
            pan);
  }
}

// Deterministic noise in -1..1.
class Noise {
 public:
  double next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return double(int64_t(state_ >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 52);
  }

 private:
  uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

// A two-pole resonator (band-pass around hz with the bandwidth bw).
class Resonator {
 public:
  void tune(double hz, double bw) {
    const double r = std::exp(-std::numbers::pi * bw / kRate);
    a1_ = 2 * r * std::cos(kTau * hz / kRate);
    a2_ = -r * r;
    gain_ = 1 - r;
  }
  double step(double x) {
    const double y = gain_ * x + a1_ * y1_ + a2_ * y2_;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double a1_ = 0, a2_ = 0, gain_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace

std::vector<int16_t> music() {
  // Four bars of 2 s (C, A minor, F, G), twice: 16 s that loop on the bar.
  constexpr double kBar = 2.0;
  constexpr double kStep = kBar / 8;
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  const int melody[8][8] = {
      {72, 0, 76, 74, 72, 0, 67, 0},  {69, 0, 72, 71, 69, 0, 64, 0}, {65, 69, 72, 0, 77, 76, 74, 0},
      {74, 0, 71, 0, 67, 69, 71, 0},  {72, 76, 79, 0, 76, 74, 72, 0}, {69, 72, 76, 0, 72, 71, 69, 0},
      {65, 0, 69, 72, 74, 0, 72, 69}, {71, 0, 74, 0, 67, 0, 0, 0}};
  Mix mix(8 * kBar);
  for (int bar = 0; bar < 8; ++bar) {
    const int* chord = chords[bar % 4];
    const double start = bar * kBar;
    pluck(mix, start, kBar, chord[0] - 24, 0.5, 0.3);
    for (int s = 0; s < 8; ++s) {
      pluck(mix, start + s * kStep, kStep * 3, chord[s % 3], 0.18, -0.2 + 0.1 * (s % 3));
      if (melody[bar][s] != 0) pluck(mix, start + s * kStep, kStep * 2.5, melody[bar][s], 0.3, -0.1);
    }
  }
  return mix.samples(0.6);
}

std::vector<int16_t> endingMusic() {
  // Eight slow bars of 3.5 s (F, G, E minor, A minor, D minor, G, F, G) and a last C chord that
  // rings out: 32 s that end, for the staff roll to keep time with.
  constexpr double kBar = 3.5;
  constexpr double kStep = kBar / 6;
  const int chords[8][3] = {{53, 57, 60}, {55, 59, 62}, {52, 55, 59}, {57, 60, 64},
                            {50, 53, 57}, {55, 59, 62}, {53, 57, 60}, {55, 59, 62}};
  const int melody[8][6] = {{72, 0, 69, 0, 65, 67},  {71, 0, 74, 0, 72, 71}, {67, 0, 64, 0, 71, 0},
                            {69, 72, 76, 0, 74, 72}, {74, 0, 72, 69, 0, 65}, {67, 71, 74, 0, 0, 0},
                            {72, 0, 77, 76, 74, 72}, {74, 0, 71, 0, 67, 0}};
  Mix mix(8 * kBar + 4.0);
  for (int bar = 0; bar < 8; ++bar) {
    const int* chord = chords[bar];
    const double start = bar * kBar;
    pluck(mix, start, kBar, chord[0] - 24, 0.45, 0.2);
    for (int s = 0; s < 6; ++s) {
      pluck(mix, start + s * kStep, kStep * 3, chord[s % 3] + (s >= 3 ? 12 : 0), 0.14, -0.3 + 0.12 * s);
      if (melody[bar][s] != 0) pluck(mix, start + s * kStep, kStep * 2.5, melody[bar][s], 0.28, 0.0);
    }
  }
  const double last = 8 * kBar;
  for (const int note : {36, 48, 60, 64, 67, 72}) pluck(mix, last, 4.0, note, note == 72 ? 0.3 : 0.22, 0.0);
  return mix.samples(0.6);
}

std::vector<int16_t> bell() {
  // Inharmonic partials of a small bell, each dying away at its own rate.
  const struct {
    double ratio, level, decay;
  } partials[] = {{1.0, 1.0, 1.2}, {2.76, 0.5, 0.6}, {5.4, 0.25, 0.35}, {8.93, 0.12, 0.2}};
  Mix mix(1.6);
  for (size_t i = 0; i < mix.size(); ++i) {
    const double t = double(i) / kRate;
    double v = 0;
    for (const auto& p : partials) v += p.level * std::exp(-t / p.decay) * std::sin(kTau * 880 * p.ratio * t);
    mix.add(i, v * std::min(1.0, t / 0.002), 0.2);
  }
  return mix.samples(0.7);
}

std::vector<int16_t> door() {
  // A low thud under a short burst of dark noise.
  Mix mix(0.7);
  Noise noise;
  Resonator body;
  body.tune(180, 120);
  for (size_t i = 0; i < mix.size(); ++i) {
    const double t = double(i) / kRate;
    const double thud = std::exp(-t / 0.08) * std::sin(kTau * 70 * t * (1 - 0.3 * t));
    const double knock = body.step(noise.next()) * 8 * std::exp(-t / 0.05);
    mix.add(i, thud + knock, -0.3);
  }
  return mix.samples(0.8);
}

std::vector<int16_t> voiceLine() {
  // Four syllables of a made-up speaker: a buzzing source at a falling pitch through two
  // resonators that move between the vowels a, i, o and e.
  const struct {
    double f1, f2;
  } vowels[] = {{800, 1200}, {300, 2300}, {500, 900}, {450, 1900}};
  constexpr double kSyllable = 0.38;
  Mix mix(4 * kSyllable + 0.25);
  Resonator first, second;
  double phase = 0;
  Noise breath;
  for (size_t i = 0; i < mix.size(); ++i) {
    const double t = double(i) / kRate;
    const double pos = t / kSyllable;
    const size_t v = std::min<size_t>(3, static_cast<size_t>(pos));
    const size_t w = std::min<size_t>(3, v + 1);
    const double glide = std::clamp((pos - double(v)) * 3 - 2, 0.0, 1.0);
    first.tune(vowels[v].f1 + (vowels[w].f1 - vowels[v].f1) * glide, 90);
    second.tune(vowels[v].f2 + (vowels[w].f2 - vowels[v].f2) * glide, 120);
    const double pitch = 210 - 40 * t + 12 * std::sin(kTau * 1.3 * t);
    phase += pitch / kRate;
    phase -= std::floor(phase);
    const double source = (1 - 2 * phase) + 0.05 * breath.next();
    // Each syllable swells and fades; the line ends in silence.
    const double within = pos - std::floor(pos);
    const double envelope = pos < 4 ? std::sin(std::numbers::pi * std::min(1.0, within * 1.15)) : 0.0;
    mix.add(i, envelope * (first.step(source) + 0.6 * second.step(source)), 0.0);
  }
  return mix.samples(0.7);
}

std::vector<DemoSound> sounds() {
  const auto vorbis = [](const std::vector<int16_t>& piece) {
    const auto frames = static_cast<uint32_t>(piece.size() / 2);
    return fixtures::vorbisWave(fixtures::encodeVorbis(piece, 2, kRate, 0.4f), 2, kRate, frames);
  };
  return {
      {"SOUND/snow.wav", vorbis(music())},
      {"SOUND/ending.wav", vorbis(endingMusic())},
      {"SOUND/bell.wav", fixtures::pcmWave(bell(), 2, kRate)},
      {"SOUND/door.wav", fixtures::pcmWave(door(), 2, kRate)},
      {"VOICE/v0001.wav", fixtures::pcmWave(voiceLine(), 2, kRate)},
  };
}

bool writeSounds(const std::string& outFolder, std::string& error) {
  namespace fs = std::filesystem;
  for (const DemoSound& s : sounds()) {
    const fs::path path = fs::path(outFolder) / s.path;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(s.bytes.data(), static_cast<std::streamsize>(s.bytes.size()));
    if (!out) {
      error = "cannot write " + path.string();
      return false;
    }
  }
  return true;
}

}  // namespace demo_sounds
