// PNG files made with libpng for the picture tests.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

// The inputs of one PNG: width, height, depth, colourType and interlace go straight into IHDR, and
// rows must already be packed to match them, one vector per row.
struct PngFixture {
  int width = 2;
  int height = 2;
  int depth = 8;
  int colourType = PNG_COLOR_TYPE_RGB;
  bool interlace = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> transparency;
  double gamma = 0;   // 0: no gAMA chunk
  std::vector<std::vector<uint8_t>> rows;  // as libpng takes them (packed, 16-bit big-endian)
};

// Any libpng error jumps back to the setjmp, which frees the write structs, records a test failure
// and returns an empty vector.
inline std::vector<uint8_t> encodePng(const PngFixture& fixture) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the fixture";
    return {};
  }
  // Each piece libpng produces is appended to out; a vector needs no flush function.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, fixture.width, fixture.height, fixture.depth, fixture.colourType,
               fixture.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // PLTE and tRNS chunks are written only when their vectors are non-empty.
  if (!fixture.palette.empty()) {
    png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
  }
  if (!fixture.transparency.empty()) {
    png_set_tRNS(png, info, fixture.transparency.data(), static_cast<int>(fixture.transparency.size()),
                 nullptr);
  }
  if (fixture.gamma != 0) png_set_gAMA(png, info, fixture.gamma);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  // libpng takes non-const row pointers though writing only reads them; there must be at least
  // height rows.
  for (const std::vector<uint8_t>& r : fixture.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}
