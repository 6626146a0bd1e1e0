// Decoding one 800 x 600 RGBA PNG through our reader (into a picture and its alpha plane) and
// through libpng's simplified API (into a BGRA buffer), in the same run.
#include <benchmark/benchmark.h>
#include <png.h>

#include <random>
#include <vector>

#include "bench/bench_ratios.h"
#include "graphics/alpha_surface.h"
#include "graphics/picture_file.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// Encodes the picture once, on the first call, so encoding stays outside both timed loops and both
// benchmarks decode the same bytes.
const std::vector<uint8_t>& pngFile() {
  static const std::vector<uint8_t> file = [] {
    AlphaSurface picture;
    picture.create(kWidth, kHeight, 24);
    picture.alphaPlane().create(kWidth, kHeight, 8);
    // The fixed seed gives the same noise, and so the same file, on every run.
    std::mt19937 rng(1);
    // Smooth gradients with some noise, as drawn pictures are.
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* p = picture.pixelAddress(0, y);
      uint8_t* a = picture.alphaAddress(0, y);
      for (int x = 0; x < kWidth; ++x, p += 3) {
        // x / 4 reaches 199 and the noise adds below 8, so the value stays under 256.
        p[0] = static_cast<uint8_t>(x / 4 + rng() % 8);
        p[1] = static_cast<uint8_t>(y / 3);
        p[2] = static_cast<uint8_t>((x + y) / 6);
        // Alpha is 0 in the first 100 columns and 255 past column 700.
        a[x] = x < 100 ? 0 : x > 700 ? 255 : static_cast<uint8_t>(x - 100);
      }
    }
    MemoryPictureSink sink;
    writePng(picture, sink);
    return sink.bytes();
  }();
  return file;
}

void BM_OurReader(benchmark::State& state) {
  const std::vector<uint8_t>& file = pngFile();
  AlphaSurface picture;
  for (auto _ : state) {
    MemoryPictureSource source(file);
    picture.loadFrom(source);
    // Keeps the decoded pixels observable, so the load cannot be dropped as unused.
    benchmark::DoNotOptimize(picture.bits());
  }
}

void BM_LibpngSimplified(benchmark::State& state) {
  const std::vector<uint8_t>& file = pngFile();
  // 800 * 600 * 4 = 1,920,000 bytes, at four bytes per BGRA pixel, allocated once outside the
  // loop.
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  for (auto _ : state) {
    // libpng's simplified API needs a zeroed png_image with its version set before the read
    // begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = PNG_FORMAT_BGRA;
    // A row stride of 0 asks libpng for packed rows of width times four bytes.
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}

BENCHMARK(BM_OurReader);
BENCHMARK(BM_LibpngSimplified);

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv, {{"BM_OurReader", "BM_LibpngSimplified", "at most 1.2"}});
}
