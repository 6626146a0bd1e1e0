// Test support: compares a picture with its expected form and, on a mismatch, writes
// NAME.new.png (what was drawn), NAME.expected.png and NAME.diff.png (mismatching pixels white
// over the expected picture darkened) into golden-out/ of the test's working folder, beside the
// build output, so that a person can look. With KT_GOLDEN_DUMP set, every picture compared is
// written as NAME.new.png.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/dib_image.h"
#include "graphics/picture_file.h"
#include "graphics/picture_source.h"
#include "platform/window/frame_buffer.h"

namespace golden {

inline void writePicture(const DibImage& picture, const std::string& path) {
  MemoryPictureSink sink;
  if (!writePng(picture, sink)) return;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.bytes().data()),
             static_cast<std::streamsize>(sink.bytes().size()));
}

// A 24-bit copy of a 24-bit picture.
inline void copy(const DibImage& from, DibImage& to) {
  to.create(from.width(), from.height(), 24);
  for (int32_t y = 0; y < from.height(); ++y) {
    std::copy_n(from.pixelAddress(0, y), static_cast<size_t>(from.width()) * 3, to.pixelAddress(0, y));
  }
}

// A frame buffer's pixels as a 24-bit picture.
inline void fromFrame(const platform::FrameSnapshot& frame, DibImage& out) {
  out.create(frame.width, frame.height, 24);
  for (int32_t y = 0; y < frame.height; ++y) {
    std::copy_n(frame.row(y), static_cast<size_t>(frame.width) * 3, out.pixelAddress(0, y));
  }
}

// Every channel of actual within tolerance of expected; both 24-bit.
inline ::testing::AssertionResult matches(const std::string& name, const DibImage& actual,
                                          const DibImage& expected, int tolerance = 0) {
  if (actual.width() != expected.width() || actual.height() != expected.height() ||
      actual.bitsPerPixel() != 24 || expected.bitsPerPixel() != 24) {
    return ::testing::AssertionFailure()
           << name << ": " << actual.width() << "x" << actual.height() << " picture, expected "
           << expected.width() << "x" << expected.height();
  }
  DibImage diff;
  diff.create(expected.width(), expected.height(), 24);
  int64_t wrong = 0;
  int32_t firstX = -1, firstY = -1;
  for (int32_t y = 0; y < expected.height(); ++y) {
    for (int32_t x = 0; x < expected.width(); ++x) {
      const uint8_t* a = actual.pixelAddress(x, y);
      const uint8_t* e = expected.pixelAddress(x, y);
      uint8_t* d = diff.pixelAddress(x, y);
      bool bad = false;
      for (int c = 0; c < 3; ++c) bad |= std::abs(a[c] - e[c]) > tolerance;
      for (int c = 0; c < 3; ++c) d[c] = bad ? 255 : e[c] / 4;
      if (bad && wrong++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  std::filesystem::create_directories("golden-out");
  if (wrong == 0) {
    if (std::getenv("KT_GOLDEN_DUMP")) writePicture(actual, "golden-out/" + name + ".new.png");
    return ::testing::AssertionSuccess();
  }
  writePicture(actual, "golden-out/" + name + ".new.png");
  writePicture(expected, "golden-out/" + name + ".expected.png");
  writePicture(diff, "golden-out/" + name + ".diff.png");
  const uint8_t* a = actual.pixelAddress(firstX, firstY);
  const uint8_t* e = expected.pixelAddress(firstX, firstY);
  return ::testing::AssertionFailure()
         << name << ": " << wrong << " pixels differ (tolerance " << tolerance << "); first at ("
         << firstX << ", " << firstY << "): " << int{a[0]} << "," << int{a[1]} << "," << int{a[2]}
         << " instead of " << int{e[0]} << "," << int{e[1]} << "," << int{e[2]}
         << " (blue, green, red); see golden-out/" << name << ".{new,expected,diff}.png";
}

}  // namespace golden
