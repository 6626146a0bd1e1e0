#include "platform/media/audio_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/media/audio_mixer.h"

namespace platform {
namespace {

using namespace effect_defaults;

constexpr double kRate = kMixRate;
constexpr double kTwoPi = 2 * std::numbers::pi;

int16_t toSample(double v) { return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768, 32767)); }
double fromDb(double db) { return std::pow(10.0, db / 20.0); }
double fromMillibels(double mb) { return std::pow(10.0, mb / 2000.0); }
size_t framesOf(double ms) { return static_cast<size_t>(std::lround(ms * kRate / 1000.0)); }

// Past values of one signal: tap(1) is the last one pushed.
class DelayLine {
 public:
  explicit DelayLine(size_t longest) : values_(longest + 2, 0.0) {}
  void push(double v) {
    position_ = position_ + 1 == values_.size() ? 0 : position_ + 1;
    values_[position_] = v;
  }
  double tap(size_t n) const { return values_[(position_ + values_.size() - (n - 1) % values_.size()) % values_.size()]; }
  // Between whole taps by straight lines; n >= 1.
  double tap(double n) const {
    const auto whole = static_cast<size_t>(n);
    const double f = n - double(whole);
    return tap(whole) * (1 - f) + tap(whole + 1) * f;
  }

 private:
  std::vector<double> values_;
  size_t position_ = 0;
};

// A second-order section in direct form I.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void set(double c0, double c1, double c2, double d0, double d1, double d2) {
    b0 = c0 / d0;
    b1 = c1 / d0;
    b2 = c2 / d0;
    a1 = d1 / d0;
    a2 = d2 / d0;
  }
  static Biquad lowpass(double f, double q) {
    const double w = kTwoPi * f / kRate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    Biquad b;
    b.set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    return b;
  }
  // Unit gain at the centre.
  static Biquad bandpass(double f, double q) {
    const double w = kTwoPi * f / kRate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    Biquad b;
    b.set(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
    return b;
  }
  static Biquad peaking(double f, double octaves, double gainDb) {
    const double w = kTwoPi * f / kRate, s = std::sin(w), c = std::cos(w);
    const double alpha = s * std::sinh(std::log(2.0) / 2 * octaves * w / s);
    const double a = std::pow(10.0, gainDb / 40);
    Biquad b;
    b.set(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
    return b;
  }
};

// y = (1 - p) x + p y': a one-pole low-pass whose gain at f is gain (0 < gain <= 1).
double onePoleFor(double gain, double f) {
  if (gain >= 1) return 0;
  const double c = std::cos(kTwoPi * f / kRate), g2 = gain * gain;
  const double b = 1 - g2 * c, a = 1 - g2;
  return (b - std::sqrt(b * b - a * a)) / a;
}

struct OnePole {
  double p = 0, y = 0;
  double run(double x) { return y = (1 - p) * x + p * y; }
};

// Chorus and flanger: each side reads its delay line at a delay that a sine moves around the
// centre, and feeds part of what it read back in.
class ModulatedDelay final : public AudioEffect {
 public:
  explicit ModulatedDelay(const Modulated& m)
      : m_(m), centre_(m.delayMs * kRate / 1000), step_(kTwoPi * m.frequency / kRate),
        lines_{DelayLine(size_t(centre_ * 2) + 2), DelayLine(size_t(centre_ * 2) + 2)} {}
  void process(int16_t* frames, size_t count) override {
    const double wet = m_.wetDryMix / 100, feedback = m_.feedback / 100, depth = m_.depth / 100;
    const double lead = m_.phaseDegrees * std::numbers::pi / 180;
    for (size_t i = 0; i < count; ++i) {
      for (int side = 0; side < 2; ++side) {
        const double delay = std::max(1.0, centre_ * (1 + depth * std::sin(phase_ + (side ? lead : 0))));
        const double x = frames[2 * i + size_t(side)];
        const double d = lines_[size_t(side)].tap(delay);
        lines_[size_t(side)].push(x + feedback * d);
        frames[2 * i + size_t(side)] = toSample((1 - wet) * x + wet * d);
      }
      phase_ += step_;
      if (phase_ >= kTwoPi) phase_ -= kTwoPi;
    }
  }

 private:
  Modulated m_;
  double centre_, step_, phase_ = 0;
  std::array<DelayLine, 2> lines_;
};

// A peak follower on both sides drives the gain of the sound heard predelay later.
class Compressor final : public AudioEffect {
 public:
  Compressor()
      : attack_(std::exp(-1 / (kCompressorAttack / 1000 * kRate))),
        release_(std::exp(-1 / (kCompressorRelease / 1000 * kRate))),
        lookahead_(framesOf(kCompressorPredelay)),
        lines_{DelayLine(lookahead_), DelayLine(lookahead_)} {}
  void process(int16_t* frames, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      const double l = frames[2 * i], r = frames[2 * i + 1];
      const double level = std::max(std::abs(l), std::abs(r)) / 32768;
      const double a = level > envelope_ ? attack_ : release_;
      envelope_ = a * envelope_ + (1 - a) * level;
      const double over = 20 * std::log10(std::max(envelope_, 1e-9)) - kCompressorThreshold;
      const double gain = fromDb((over > 0 ? -over * (1 - 1 / kCompressorRatio) : 0) + kCompressorGain);
      lines_[0].push(l);
      lines_[1].push(r);
      frames[2 * i] = toSample(lines_[0].tap(lookahead_ + 1) * gain);
      frames[2 * i + 1] = toSample(lines_[1].tap(lookahead_ + 1) * gain);
    }
  }

 private:
  double attack_, release_, envelope_ = 0;
  size_t lookahead_;
  std::array<DelayLine, 2> lines_;
};

// Low-pass, a soft clipper shaped by the edge, then the band of the post EQ, at the gain.
class Distortion final : public AudioEffect {
 public:
  Distortion() {
    for (int s = 0; s < 2; ++s) {
      pre_[size_t(s)] = Biquad::lowpass(kDistortionPreLowpass, std::numbers::sqrt2 / 2);
      post_[size_t(s)] = Biquad::bandpass(kDistortionPostEqCentre, kDistortionPostEqCentre / kDistortionPostEqBandwidth);
    }
    const double e = kDistortionEdge / 100;
    drive_ = 2 * e / (1 - e);
    gain_ = fromDb(kDistortionGain);
  }
  void process(int16_t* frames, size_t count) override {
    for (size_t i = 0; i < 2 * count; ++i) {
      const size_t s = i & 1;
      const double u = pre_[s].run(frames[i] / 32768.0);
      const double shaped = (1 + drive_) * u / (1 + drive_ * std::abs(u));
      frames[i] = toSample(post_[s].run(shaped) * gain_ * 32768);
    }
  }

 private:
  std::array<Biquad, 2> pre_, post_;
  double drive_, gain_;
};

// Each side repeats after its delay, each repeat fed back at the feedback.
class Echo final : public AudioEffect {
 public:
  Echo()
      : delays_{framesOf(kEchoLeftDelay), framesOf(kEchoRightDelay)},
        lines_{DelayLine(delays_[0]), DelayLine(delays_[1])} {}
  void process(int16_t* frames, size_t count) override {
    const double wet = kEchoWetDryMix / 100, feedback = kEchoFeedback / 100;
    for (size_t i = 0; i < 2 * count; ++i) {
      const size_t s = i & 1;
      const double x = frames[i];
      const double d = lines_[s].tap(delays_[s]);
      lines_[s].push(x + feedback * d);
      frames[i] = toSample((1 - wet) * x + wet * d);
    }
  }

 private:
  std::array<size_t, 2> delays_;
  std::array<DelayLine, 2> lines_;
};

// The sound's amplitude follows a triangle from 0 up to 1 and back, at the rate.
class Gargle final : public AudioEffect {
 public:
  void process(int16_t* frames, size_t count) override {
    const double period = kRate / kGargleRate;
    for (size_t i = 0; i < count; ++i) {
      const double phase = double(position_) / period;
      const double m = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
      frames[2 * i] = toSample(frames[2 * i] * m);
      frames[2 * i + 1] = toSample(frames[2 * i + 1] * m);
      if (++position_ >= static_cast<uint64_t>(period)) position_ = 0;
    }
  }

 private:
  uint64_t position_ = 0;
};

// One peaking band.
class ParamEq final : public AudioEffect {
 public:
  ParamEq() {
    for (Biquad& b : bands_) b = Biquad::peaking(kParamEqCentre, kParamEqBandwidth / 12, kParamEqGain);
  }
  void process(int16_t* frames, size_t count) override {
    // A band of 0 dB changes nothing.
    if (kParamEqGain == 0) return;
    for (size_t i = 0; i < 2 * count; ++i) frames[i] = toSample(bands_[i & 1].run(frames[i]));
  }

 private:
  std::array<Biquad, 2> bands_;
};

// Four combs in parallel, their loops darkened by the high-frequency ratio, then two all-pass
// filters in series; each side with its own lengths. The dry sound passes at the input gain.
class WavesReverb final : public AudioEffect {
 public:
  WavesReverb() {
    static constexpr size_t kCombs[4] = {1557, 1617, 1491, 1422};
    static constexpr size_t kAllpasses[2] = {556, 225};
    static constexpr size_t kSpread = 23;
    const double damping = 0.5 * (1 - kWavesHighFreqRatio);
    for (size_t s = 0; s < 2; ++s) {
      for (size_t c = 0; c < 4; ++c) {
        Comb& comb = sides_[s].combs[c];
        comb.length = kCombs[c] + s * kSpread;
        comb.line = DelayLine(comb.length);
        comb.gain = std::pow(10.0, -3.0 * double(comb.length) / (kWavesReverbTime / 1000 * kRate));
        comb.damp.p = damping;
      }
      for (size_t a = 0; a < 2; ++a) {
        sides_[s].allpasses[a].length = kAllpasses[a] + s * kSpread;
        sides_[s].allpasses[a].line = DelayLine(sides_[s].allpasses[a].length);
      }
    }
  }
  void process(int16_t* frames, size_t count) override {
    const double in = fromDb(kWavesInGain), mix = fromDb(kWavesReverbMix);
    for (size_t i = 0; i < 2 * count; ++i) {
      Side& side = sides_[i & 1];
      const double x = frames[i] * in;
      double sum = 0;
      for (Comb& c : side.combs) {
        const double y = c.line.tap(c.length);
        c.line.push(x * kInputScale + c.gain * c.damp.run(y));
        sum += y;
      }
      for (Allpass& a : side.allpasses) {
        const double buffered = a.line.tap(a.length);
        a.line.push(sum + buffered * 0.5);
        sum = buffered - sum;
      }
      frames[i] = toSample(x + mix * sum);
    }
  }

 private:
  static constexpr double kInputScale = 0.1;
  struct Comb {
    size_t length = 1;
    DelayLine line{1};
    double gain = 0;
    OnePole damp;
  };
  struct Allpass {
    size_t length = 1;
    DelayLine line{1};
  };
  struct Side {
    std::array<Comb, 4> combs;
    std::array<Allpass, 2> allpasses;
  };
  std::array<Side, 2> sides_;
};

// Early reflections from a tapped delay line, then a late reverb of four delay lines mixed
// through a Hadamard matrix, decaying by the decay time (the high frequencies by its ratio). The
// room's high-frequency level darkens what enters both; the dry sound passes as it is.
class I3dl2Reverb final : public AudioEffect {
 public:
  I3dl2Reverb()
      : room_(fromMillibels(kI3dl2Room)), reflections_(fromMillibels(kI3dl2Reflections)),
        reverb_(fromMillibels(kI3dl2Reverb)), firstReflection_(size_t(std::lround(kI3dl2ReflectionsDelay * kRate))),
        lateStart_(size_t(std::lround((kI3dl2ReflectionsDelay + kI3dl2ReverbDelay) * kRate))),
        input_(lateStart_ + 1) {
    hf_.p = onePoleFor(fromMillibels(kI3dl2RoomHf), kI3dl2HfReference);
    static constexpr size_t kLines[4] = {1123, 1291, 1447, 1613};
    for (size_t n = 0; n < 4; ++n) {
      Line& l = lines_[n];
      l.length = kLines[n];
      l.line = DelayLine(l.length);
      const double t = double(l.length) / kRate;
      l.gain = std::pow(10.0, -3 * t / kI3dl2DecayTime);
      const double high = std::pow(10.0, -3 * t / (kI3dl2DecayTime * kI3dl2DecayHfRatio));
      l.damp.p = onePoleFor(high / l.gain, kI3dl2HfReference);
    }
  }
  void process(int16_t* frames, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      const double l = frames[2 * i], r = frames[2 * i + 1];
      // Reflections: the first at the reflections' delay, three more after it, alternating sides.
      double left = 0, right = 0;
      static constexpr double kTapGains[4] = {1, 0.8, 0.65, 0.5};
      static constexpr size_t kTapOffsets[4] = {0, 57, 137, 260};
      for (size_t t = 0; t < 4; ++t) {
        const double v = input_.tap(firstReflection_ + kTapOffsets[t]) * reflections_ * kTapGains[t];
        (t % 2 ? right : left) += v;
        (t % 2 ? left : right) += v * 0.5;
      }
      // Late reverb, fed from the input lateStart frames late.
      const double feed = input_.tap(lateStart_) * reverb_;
      double out[4];
      for (size_t n = 0; n < 4; ++n) out[n] = lines_[n].line.tap(lines_[n].length);
      const double mixed[4] = {(out[0] + out[1] + out[2] + out[3]) / 2, (out[0] - out[1] + out[2] - out[3]) / 2,
                               (out[0] + out[1] - out[2] - out[3]) / 2, (out[0] - out[1] - out[2] + out[3]) / 2};
      for (size_t n = 0; n < 4; ++n) {
        lines_[n].line.push(feed * kLateScale + lines_[n].gain * lines_[n].damp.run(mixed[n]));
      }
      input_.push(hf_.run((l + r) / 2) * room_);
      left += out[0] + out[2];
      right += out[1] + out[3];
      frames[2 * i] = toSample(l + left);
      frames[2 * i + 1] = toSample(r + right);
    }
  }

 private:
  static constexpr double kLateScale = 0.25;
  struct Line {
    size_t length = 1;
    DelayLine line{1};
    double gain = 0;
    OnePole damp;
  };
  double room_, reflections_, reverb_;
  size_t firstReflection_, lateStart_;
  OnePole hf_;
  DelayLine input_;
  std::array<Line, 4> lines_;
};

template <class T, class... Args>
AudioEffectFactory factoryOf(Args... args) {
  return [=] { return std::make_unique<T>(args...); };
}

}  // namespace

std::vector<StandardEffect> standardAudioEffects() {
  return {
      {"Chorus", CLSID_ChorusEffect, factoryOf<ModulatedDelay>(kChorus)},
      {"Compressor", CLSID_CompressorEffect, factoryOf<Compressor>()},
      {"Distortion", CLSID_DistortionEffect, factoryOf<Distortion>()},
      {"Echo", CLSID_EchoEffect, factoryOf<Echo>()},
      {"Flanger", CLSID_FlangerEffect, factoryOf<ModulatedDelay>(kFlanger)},
      {"Gargle", CLSID_GargleEffect, factoryOf<Gargle>()},
      {"I3DL2Reverb", CLSID_I3DL2ReverbEffect, factoryOf<I3dl2Reverb>()},
      {"ParamEq", CLSID_ParamEqEffect, factoryOf<ParamEq>()},
      {"WavesReverb", CLSID_WavesReverbEffect, factoryOf<WavesReverb>()},
  };
}

}  // namespace platform
