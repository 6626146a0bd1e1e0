// The sample game's opening movie: a light disc crossing a night sky over a rising chord,
// encoded as MPEG-1 with FFmpeg's encoders.
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <vector>

#include "tools/demo_game/demo_game.h"
#include "tools/media_fixtures/media_fixtures.h"

namespace demo_game {
namespace {

// 75 frames at 25 fps make the movie 3 s long.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25;
constexpr int kFrames = 3 * kFps;
constexpr uint32_t kRate = 44100;

std::vector<int16_t> chord() {
  // 44100 * 75 / 25 = 132300 sample frames, the video's length, doubled for interleaved stereo.
  const size_t frames = size_t(kRate) * kFrames / kFps;
  std::vector<int16_t> samples(frames * 2);
  const double tones[] = {220.0, 277.2, 329.6};
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    // A pitch factor rising from 1 at the start towards 1.5 at the end, applied with t inside the
    // sine.
    const double rise = 1.0 + 0.5 * t / (double(kFrames) / kFps);
    // Fades in over the first quarter second and out over the last quarter second.
    const double envelope = std::min(1.0, t * 4.0) * std::min(1.0, (double(frames - i) / kRate) * 4.0);
    double v = 0;
    for (double f : tones) v += std::sin(2 * M_PI * f * rise * t);
    // The mean of three sines stays within -1..1, so samples peak at 9000, well inside 16 bits.
    const auto s = int16_t(v / 3 * 9000 * envelope);
    samples[i * 2] = s;
    samples[i * 2 + 1] = s;
  }
  return samples;
}

void paint(int frame, uint8_t* y, int yStride, uint8_t* u, uint8_t* v, int cStride) {
  // 0 on the first frame and 1 on the last.
  const double progress = double(frame) / (kFrames - 1);
  // The disc moves from x 40 to 280 and arcs from y 150 up to 60 at mid-movie and back down.
  const double cx = 40 + progress * (kWidth - 80), cy = 150 - std::sin(progress * M_PI) * 90;
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c) {
      const double d = std::hypot(c - cx, r - cy);
      // The sky darkens upward; the disc and its glow brighten it.
      double luma = 30 + 40.0 * r / kHeight + 180.0 * std::exp(-d * d / 300.0);
      // The disc's core is solid; the cap below keeps luma within the video range top of 235.
      if (d < 14) luma = 235;
      y[r * yStride + c] = uint8_t(std::min(235.0, luma));
    }
  }
  // Chroma planes are half width and half height, as in 4:2:0 sampling, and one flat tint fills
  // them.
  for (int r = 0; r < kHeight / 2; ++r) {
    std::memset(u + r * cStride, 150, kWidth / 2);  // a blue night
    std::memset(v + r * cStride, 118, kWidth / 2);
  }
}

}  // namespace

bool writeMovie(const std::string& outFolder, std::string& error) {
  try {
    // Encoding failures come back as exceptions, caught below and reported in error.
    const std::string bytes = fixtures::encodeMpegMovie(kWidth, kHeight, kFrames, chord(), 2, kRate, kFps, paint);
    const std::string path = outFolder + "/MOVIE/opening.mpg";
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
      error = "cannot write " + path;
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    error = std::string("cannot encode the opening movie: ") + e.what();
    return false;
  }
}

}  // namespace demo_game
