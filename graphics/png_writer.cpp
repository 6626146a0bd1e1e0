// The PNG writer: the save thumbnails.
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "graphics/codec_handlers.h"
#include "graphics/dib_image.h"
#include "graphics/picture_file.h"

namespace {

// What a write holds, on the heap so that it keeps its values across the jump back.
struct PngWriter {
  explicit PngWriter(PictureSink& f) : file(f) {}
  ~PngWriter() {
    // The info struct's address is passed only once it has been created.
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
  PictureSink& file;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> row;
  // A failure of the file layer, raised again once libpng is left.
  std::exception_ptr writeFailure;
};

// libpng's output callback: a throw from the file layer is caught and kept here, then png_error
// jumps back to the setjmp in writePng, which raises it again after leaving libpng.
void writeToSink(png_structp png, png_bytep data, size_t length) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  try {
    w->file.write(data, length);
  } catch (...) {
    w->writeFailure = std::current_exception();
  }
  // A failure kept from an earlier write stops every later write as well.
  if (w->writeFailure) png_error(png, "Write Error");
}

// Flush requests from libpng reach the sink as nothing.
void flushSink(png_structp) {}

// libpng's errors stop the writer quietly.
void stopWriting(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// Runs between setjmp and any jump back; holds nothing that needs destroying.
void encode(PngWriter& w, const DibImage& picture) {
  const int32_t width = picture.width(), height = picture.height();
  const bool alpha = picture.hasAlpha();
  const bool indexed = picture.bitsPerPixel() == 8;
  // Matches the row buffer sized in writePng: 4 bytes a pixel with alpha, else 3.
  const size_t channels = alpha ? 4 : 3;
  png_set_write_fn(w.png, &w, writeToSink, flushSink);
  png_set_compression_level(w.png, 9);
  // Always 8 bits a channel: palette pictures are expanded to RGB below.
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(w.png, w.info);
  const platform::RgbQuad* table = picture.palette();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = picture.pixelAddress(0, y);
    const uint8_t* a = alpha ? picture.alphaAddress(0, y) : nullptr;
    uint8_t* out = w.row.data();
    for (int32_t x = 0; x < width; ++x, out += channels) {
      if (indexed) {
        // Each byte of an 8-bit row indexes the palette.
        const platform::RgbQuad& c = table[in[x]];
        out[0] = c.red;
        out[1] = c.green;
        out[2] = c.blue;
      } else {
        // 24-bit rows hold blue, green, red. For x = 2, bytes 6 to 8 are read and written out as
        // in[8], in[7], in[6].
        out[0] = in[3 * x + 2];
        out[1] = in[3 * x + 1];
        out[2] = in[3 * x];
      }
      if (alpha) out[3] = a[x];
    }
    png_write_row(w.png, w.row.data());
  }
  png_write_end(w.png, w.info);
}

}  // namespace

bool writePng(const DibImage& picture, PictureSink& file) {
  const int32_t bpp = picture.bitsPerPixel();
  // Empty pictures and depths other than 8 or 24 bits write nothing and return false.
  if (picture.width() == 0 || picture.height() == 0 || (bpp != 24 && bpp != 8)) return false;
  auto writer = std::make_unique<PngWriter>(file);
  PngWriter& w = *writer;
  try {
    // One output row, e.g. 160 pixels with alpha gives 640 bytes; a failed allocation happens
    // before libpng is set up.
    w.row.resize(size_t(picture.width()) * (picture.hasAlpha() ? 4 : 3));
  } catch (const std::bad_alloc&) {
    return false;
  }
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, stopWriting, ignoreWarning);
  if (!w.png) return false;
  w.info = png_create_info_struct(w.png);
  if (!w.info) return false;
  if (setjmp(png_jmpbuf(w.png))) {
    if (w.writeFailure) {
      // Copied out first, since resetting the writer destroys the field and frees the libpng
      // structs.
      std::exception_ptr failure = w.writeFailure;
      writer.reset();
      std::rethrow_exception(failure);
    }
    // Any other libpng error ends with false.
    return false;
  }
  encode(w, picture);
  return true;
}

bool writePng(const DibImage& picture, KTFile& file) {
  FilePictureSink sink(file);
  return writePng(picture, sink);
}
