// The PNG readers of DibImage and AlphaSurface over libpng.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/kt_exception.h"
#include "graphics/alpha_surface.h"
#include "graphics/codec_handlers.h"
#include "graphics/picture_source.h"

namespace {

constexpr double kScreenGamma = 2.2;

// "ＣＧファイルフォーマット"
constexpr char kPictureFormatTitle[] =
    "\x82\x62\x82\x66\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x74\x83\x48\x81\x5b\x83\x7d\x83\x62"
    "\x83\x67";
// "PNG: サポートされていないフォーマットです。"
constexpr char kUnsupportedPng[] =
    "PNG: \x83\x54\x83\x7c\x81\x5b\x83\x67\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x83"
    "\x74\x83\x48\x81\x5b\x83\x7d\x83\x62\x83\x67\x82\xc5\x82\xb7\x81\x42";

// The 8-bit gamma table of png_set_gamma(png, screenGamma, fileGamma), in libpng's own fixed-point
// steps: libpng applies it to the colours it expands, but leaves an 8-bit palette that is kept as
// indices uncorrected, so the reader corrects that palette itself with the same table.
std::array<uint8_t, 256> gammaTable(double screenGamma, double fileGamma) {
  std::array<uint8_t, 256> table;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  // No stated gamma (0), or none that libpng would correct for.
  constexpr double kOne = 100000;         // gamma 1.0 in fixed point
  constexpr double kThreshold = 5000;     // a correction within 0.05 of 1 is not made
  const double screen = std::floor(screenGamma * kOne + .5);
  const double file = std::floor(fileGamma * kOne + .5);
  if (screen <= 0 || file <= 0) return table;
  const double overall = std::floor(screen * file / kOne + .5);
  if (overall >= kOne - kThreshold && overall <= kOne + kThreshold) return table;
  const double exponent = std::floor(1e15 / file / screen + .5);
  if (exponent >= kOne - kThreshold && exponent <= kOne + kThreshold) return table;
  for (int i = 1; i < 255; ++i) {
    table[i] = static_cast<uint8_t>(std::floor(255 * std::pow(i / 255., exponent * .00001) + .5));
  }
  return table;
}

// Everything a read holds. It lives on the heap, outside the frame that calls setjmp, so its
// fields keep their values across the jump back.
struct PngReader {
  explicit PngReader(PictureSource& s) : source(s) {}
  ~PngReader() { destroy(); }
  void destroy() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    png = nullptr;
    info = nullptr;
    std::vector<uint8_t>().swap(row);
  }

  PictureSource& source;
  const char* title = kPictureFormatTitle;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> row;
  char error[512] = {};
  char warning[512] = {};
};

void readFromSource(png_structp png, png_bytep data, size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  size_t n = 0;
  try {
    n = reader->source.read(data, length);
  } catch (...) {
    n = 0;
  }
  if (n != length) png_error(png, "Read Error");
}

// The decode proper. It runs between setjmp and any longjmp, so it holds nothing that needs
// destroying: the row buffer and the library's structures belong to the reader.
void decode(PngReader& r, DibImage& picture, AlphaSurface* withAlpha) {
  png_structp png = r.png;
  png_infop info = r.info;
  png_set_read_fn(png, &r, readFromSource);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0, compression = 0, filter = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, &compression,
               &filter);
  if (interlace != PNG_INTERLACE_NONE || compression != PNG_COMPRESSION_TYPE_BASE ||
      filter != PNG_FILTER_TYPE_BASE) {
    png_error(png, kUnsupportedPng);
  }
  const bool keepIndices = !withAlpha && colourType == PNG_COLOR_TYPE_PALETTE;
  if (depth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE && withAlpha) {
    png_set_palette_to_rgb(png);
    png_set_bgr(png);
  }
  if (depth < 8) {
    // Indices kept as indices: one byte per pixel, not expanded to colours.
    if (keepIndices) {
      png_set_packing(png);
    } else {
      png_set_expand(png);
    }
  }
  if (withAlpha && png_get_valid(png, info, PNG_INFO_PLTE)) png_set_expand(png);
  if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
    png_set_bgr(png);
  }
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // The file's palette as stored: libpng may correct its own copy while it sets up the transforms.
  std::array<png_color, 256> palette{};
  int paletteCount = 0;
  if (keepIndices) {
    png_colorp entries = nullptr;
    if (png_get_PLTE(png, info, &entries, &paletteCount)) {
      paletteCount = std::clamp(paletteCount, 0, 256);
      std::copy_n(entries, paletteCount, palette.begin());
    } else {
      paletteCount = 0;
    }
  }
  double fileGamma = 0;
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, kScreenGamma, fileGamma);
  png_read_update_info(png, info);

  const size_t rowBytes = png_get_rowbytes(png, info);
  const int channels = png_get_channels(png, info);
  if (keepIndices ? channels != 1 : channels != 3 && channels != 4) {
    png_error(png, kUnsupportedPng);
  }
  if (rowBytes < size_t{width} * channels) png_error(png, kUnsupportedPng);
  bool haveRow = true;
  try {
    r.row.resize(rowBytes);
  } catch (const std::bad_alloc&) {
    haveRow = false;
  }
  if (!haveRow) png_error(png, "PNG: out of memory");

  // A picture over the size limit stays empty.
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  if (!picture.create(w, h, keepIndices ? 8 : 24)) return;
  const bool alphaPlane = withAlpha && channels == 4;
  if (alphaPlane && !withAlpha->alphaPlane().create(w, h, 8)) return;
  if (keepIndices) {
    // Without a gAMA chunk the file gamma is 0 and the table leaves the colours as they are.
    const std::array<uint8_t, 256> corrected = gammaTable(kScreenGamma, fileGamma);
    platform::RgbQuad* table = picture.palette();
    for (int i = 0; i < paletteCount; ++i) {
      table[i] = {corrected[palette[i].blue], corrected[palette[i].green], corrected[palette[i].red], 0};
    }
  }

  uint8_t* row = r.row.data();
  for (int32_t y = 0; y < h; ++y) {
    png_read_row(png, row, nullptr);
    uint8_t* out = picture.pixelAddress(0, y);
    if (channels == 1) {
      std::memcpy(out, row, width);
    } else if (channels == 3) {
      std::memcpy(out, row, size_t{width} * 3);
    } else {
      uint8_t* a = alphaPlane ? withAlpha->alphaAddress(0, y) : nullptr;
      const uint8_t* in = row;
      for (png_uint_32 x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        if (a) a[x] = in[3];
      }
    }
  }
  png_read_end(png, info);
}

void readPngInto(DibImage& picture, AlphaSurface* withAlpha, PictureSource& file) {
  auto reader = std::make_unique<PngReader>(file);
  PngReader& r = *reader;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngErrorHandler, pngWarningHandler);
  if (!r.png) return;
  r.info = png_create_info_struct(r.png);
  if (!r.info) return;
  if (setjmp(png_jmpbuf(r.png))) {
    // Back from libpng's error: free the library's structures and the row first, then raise.
    r.destroy();
    throw KTErrorException(r.error);
  }
  decode(r, picture, withAlpha);
}

}  // namespace

void pngErrorHandler(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->error, sizeof r->error, "%s : %s\n", r->title, message);
  png_longjmp(png, 1);
}

void pngWarningHandler(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->warning, sizeof r->warning, "Warning : %s\n", message);
}

void DibImage::readPng(DibImage& picture, PictureSource& file) {
  readPngInto(picture, nullptr, file);
}

void AlphaSurface::readPng(AlphaSurface& picture, PictureSource& file) {
  readPngInto(picture, &picture, file);
}
