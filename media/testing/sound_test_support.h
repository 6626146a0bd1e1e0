// For the sound tests: signals whose level and position can be read back from the capture, the
// volume curve and mixer gain they are checked against, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kt_event.h"
#include "foundation/kt_file.h"
#include "platform/media/audio_mixer.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/scoped_temp_folder.h"
#include "tools/media_fixtures/media_fixtures.h"

namespace soundtest {

// Stereo frames of one value per channel.
inline std::vector<int16_t> constant(uint32_t frames, int16_t left, int16_t right) {
  std::vector<int16_t> s(size_t(frames) * 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    s[i] = left;
    s[i + 1] = right;
  }
  return s;
}

// Stereo frames that never repeat within 1000 frames and are never 0, so a position in the
// capture can be told from the values.
inline std::vector<int16_t> ramp(uint32_t frames) {
  std::vector<int16_t> s(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    s[2 * i] = int16_t((i % 1000) * 20 + 100);
    s[2 * i + 1] = int16_t(-s[2 * i]);
  }
  return s;
}

inline std::string wave(const std::vector<int16_t>& stereo) { return fixtures::pcmWave(stereo, 2, 44100); }

// The channel's volume curve: hundredths of a decibel for a fade level and a volume.
inline int32_t curve(int32_t level, int32_t volume) {
  const double x = 10000.0 - double(level) * volume;
  return -int32_t(std::floor(4.0 * x * x / 50000.0));
}

// A sample after the mixer's gain for an attenuation.
inline int16_t scaled(int16_t sample, int32_t attenuation) {
  return int16_t(std::lrint(sample * std::pow(10.0, attenuation / 2000.0)));
}

// Frames [from, from + count) of a capture, left or right channel.
inline std::vector<int16_t> channelOf(const std::vector<int16_t>& capture, size_t from, size_t count, int side) {
  std::vector<int16_t> out;
  for (size_t i = from; i < from + count && 2 * i + 1 < capture.size(); ++i) out.push_back(capture[2 * i + size_t(side)]);
  return out;
}

// Every value of [from, from + count) on one side is within tolerance of want.
inline ::testing::AssertionResult levelIs(const std::vector<int16_t>& capture, size_t from, size_t count, int side,
                                          int want, int tolerance = 1) {
  const std::vector<int16_t> v = channelOf(capture, from, count, side);
  if (v.size() != count) return ::testing::AssertionFailure() << "only " << v.size() << " frames captured";
  for (size_t i = 0; i < v.size(); ++i) {
    if (std::abs(v[i] - want) > tolerance) {
      return ::testing::AssertionFailure() << "frame " << from + i << " is " << v[i] << ", not " << want;
    }
  }
  return ::testing::AssertionSuccess();
}

// Pulls blocks of 1024 frames until the event is set (a notice comes after its stream drained),
// at most until limit frames were captured, then waits for it at most 10 s.
inline bool pullUntil(platform::CaptureAudioBackend& capture, KTEvent& event, size_t limit = 400000) {
  while (!event.handle()->isSet() && size_t(capture.framesCaptured()) < limit) {
    if (!capture.pull(1024)) return false;
  }
  return platform::waitForSingleObject(*event.handle(), 10000) == platform::kWaitObject0;
}

// Polls (every millisecond, in real time) until done() holds, for at most 10 s.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace soundtest
