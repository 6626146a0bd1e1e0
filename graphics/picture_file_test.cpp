/*
 * Tests the picture readers and the PNG writer end to end. Fixtures are built in memory with
 * libpng, libjpeg, zlib and hand-assembled BMP headers, decoded through loadFrom on a
 * MemoryPictureSource, and checked pixel by pixel. DibImage keeps palette files as 8-bit indices
 * plus a palette, while AlphaSurface expands everything to 24-bit colour with an optional alpha
 * plane; colour bytes are stored blue first. Damaged, oversized and unrecognised inputs must leave
 * the picture without bits, and the writer is checked by reading its output back through the same
 * readers.
 */
#include "graphics/picture_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include <jpeglib.h>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "graphics/alpha_surface.h"
#include "graphics/testing/png_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Fixtures made with libpng and libjpeg ----

struct JpegFixture {
  // The defaults give a 16 x 8 picture; pixels must hold width x height x components bytes,
  // because encodeJpeg reads rows straight from it.
  int width = 16;
  int height = 8;
  bool grey = false;
  bool jfif = true;  // false: the file starts with an Exif APP1 segment instead
  Bytes pixels;      // RGB or grey, top row first
};

// Compresses at quality 100 into the buffer jpeg_mem_dest allocates, copies the bytes out, and
// frees that buffer after the compressor is destroyed.
Bytes encodeJpeg(const JpegFixture& fixture) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = fixture.width;
  c.image_height = fixture.height;
  c.input_components = fixture.grey ? 1 : 3;
  c.in_color_space = fixture.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // Without the JFIF header no APP0 segment is written, so recognisePicture must reject the
  // result.
  c.write_JFIF_header = fixture.jfif;
  jpeg_start_compress(&c, TRUE);
  if (!fixture.jfif) {
    static const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
    // This is written right after jpeg_start_compress, so the APP1 segment directly follows the
    // start-of-image marker, putting 0xE1 at byte 3.
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  const int rowBytes = fixture.width * c.input_components;
  while (c.next_scanline < c.image_height) {
    // next_scanline counts the rows already written, so this picks the next row, top first; the
    // const_cast is needed only because libjpeg's row type is non-const.
    JSAMPROW row = const_cast<JSAMPROW>(fixture.pixels.data() + c.next_scanline * rowBytes);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// Little-endian stores, the byte order of BMP headers: put16(b, 0, 0x1234) writes 0x34, then 0x12.
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A BMP file: 14-byte file header, 40-byte info header, colour table, rows as given.
Bytes makeBmp(int32_t width, int32_t height, uint16_t bits, const Bytes& rows,
              uint32_t colours = 0, const Bytes& table = {}) {
  // 54 is the 14-byte file header plus the 40-byte info header; fields left unset stay zero, so
  // compression is none and the image size field is 0.
  Bytes b(54);
  b[0] = 'B';
  b[1] = 'M';
  // The pixel offset is where the rows begin; with a 2-entry table of 8 bytes it is 62.
  uint32_t offset = static_cast<uint32_t>(54 + table.size());
  // The file size field counts everything, for example 54 + 16 = 70 for the 2 x 2 24-bit rows used
  // below.
  put32(b, 2, static_cast<uint32_t>(offset + rows.size()));
  put32(b, 10, offset);
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(width));
  // The height is stored as given, so a negative height is written in two's complement and marks
  // rows stored top first.
  put32(b, 22, static_cast<uint32_t>(height));
  put16(b, 26, 1);
  put16(b, 28, bits);
  // This is the used-colours count; the 300- and 16-colour cases below set it past what the file
  // can hold.
  put32(b, 46, colours);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

template <class Picture>
void decodeBytes(Picture& picture, const Bytes& bytes) {
  MemoryPictureSource source(bytes);
  // Tests reuse one picture across calls, so each loadFrom must replace whatever the previous
  // decode left.
  picture.loadFrom(source);
}

Bytes colourAt(const DibImage& p, int x, int y) {
  // Returns the first three bytes at (x, y) in stored order, which is blue, green, red for 24-bit
  // pictures.
  const uint8_t* a = p.pixelAddress(x, y);
  return {a[0], a[1], a[2]};
}

// A 3 x 2 RGBA picture with every channel different.
PngFixture rgbaFixture() {
  PngFixture s;
  s.width = 3;
  s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  // Alpha values of 0, 128 and 255 in the first row cover transparent, half and opaque pixels.
  s.rows = {{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255},
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  return s;
}

// ---- PNG ----

TEST(PngReaderTest, RgbaGivesColourAndAlphaPlane) {
  Bytes file = encodePng(rgbaFixture());
  AlphaSurface withAlpha;
  decodeBytes(withAlpha, file);
  ASSERT_EQ(withAlpha.width(), 3);
  ASSERT_EQ(withAlpha.height(), 2);
  // An RGBA file still gives 24-bit colour; its alpha goes to a separate plane.
  EXPECT_EQ(withAlpha.bitsPerPixel(), 24);
  ASSERT_TRUE(withAlpha.hasAlpha());
  // RGB 10, 20, 30 comes back as 30, 20, 10 because pixels are stored blue first.
  EXPECT_EQ(colourAt(withAlpha, 0, 0), (Bytes{30, 20, 10}));
  EXPECT_EQ(colourAt(withAlpha, 2, 0), (Bytes{90, 80, 70}));
  EXPECT_EQ(colourAt(withAlpha, 1, 1), (Bytes{7, 6, 5}));
  const uint8_t alpha[2][3] = {{0, 128, 255}, {4, 8, 12}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(*withAlpha.alphaAddress(x, y), alpha[y][x]);
  }

  // A DibImage reads the same file but keeps no alpha.
  DibImage colourOnly;
  decodeBytes(colourOnly, file);
  EXPECT_FALSE(colourOnly.hasAlpha());
  EXPECT_EQ(colourOnly.bitsPerPixel(), 24);
  EXPECT_EQ(colourAt(colourOnly, 2, 0), (Bytes{90, 80, 70}));
  EXPECT_EQ(colourAt(colourOnly, 0, 1), (Bytes{3, 2, 1}));
}

TEST(PngReaderTest, GreyAndSixteenBitBecomeEightBitColour) {
  PngFixture grey;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  grey.rows = {{0, 77}, {200, 255}};
  PngFixture greyAlpha = grey;
  greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  // Each pixel is grey, then alpha: the second pixel of row 2 is 255 with alpha 4.
  greyAlpha.rows = {{0, 1, 77, 2}, {200, 3, 255, 4}};
  PngFixture deep;
  deep.depth = 16;
  deep.width = 1;
  deep.height = 1;
  // One 16-bit RGB pixel with red 0x12FF; scaled, it would round to 0x13 (4863 / 257 is about
  // 18.9), so the expected 0x12 shows the low byte is simply dropped.
  deep.rows = {{0x12, 0xFF, 0x34, 0x00, 0xAB, 0xCD}};

  AlphaSurface p;
  decodeBytes(p, encodePng(grey));
  EXPECT_FALSE(p.hasAlpha());
  EXPECT_EQ(colourAt(p, 1, 0), (Bytes{77, 77, 77}));
  EXPECT_EQ(colourAt(p, 0, 1), (Bytes{200, 200, 200}));
  // The same object is reused, and an alpha plane appears now that the file has one.
  decodeBytes(p, encodePng(greyAlpha));
  ASSERT_TRUE(p.hasAlpha());
  EXPECT_EQ(colourAt(p, 1, 1), (Bytes{255, 255, 255}));
  EXPECT_EQ(*p.alphaAddress(1, 1), 4);
  decodeBytes(p, encodePng(deep));
  EXPECT_EQ(colourAt(p, 0, 0), (Bytes{0xAB, 0x34, 0x12}));
}

PngFixture paletteFixture(int depth) {
  PngFixture s;
  s.colourType = PNG_COLOR_TYPE_PALETTE;
  s.depth = depth;
  s.width = 3;
  // Entry 0 is red, entry 1 green and entry 2 blue.
  s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  if (depth == 8) {
    s.rows = {{0, 1, 2}, {2, 2, 1}};
  } else {  // 2 bits: indices 0 1 2 and 2 2 1, packed from the high bits
    s.rows = {{0b00011000}, {0b10100100}};
  }
  return s;
}

TEST(PngReaderTest, PaletteFiles) {
  for (int depth : {8, 2}) {
    SCOPED_TRACE(depth);
    PngFixture fixture = paletteFixture(depth);
    DibImage indexed;
    decodeBytes(indexed, encodePng(fixture));
    // DibImage keeps palette files indexed at 8 bits, so even the 2-bit file has its indices
    // unpacked to one byte each.
    ASSERT_EQ(indexed.bitsPerPixel(), 8);
    ASSERT_EQ(indexed.width(), 3);
    EXPECT_EQ(indexed.pixelAddress(0, 0)[0], 0);
    EXPECT_EQ(indexed.pixelAddress(2, 0)[0], 2);
    EXPECT_EQ(indexed.pixelAddress(2, 1)[0], 1);
    const platform::RgbQuad& blue = indexed.palette()[2];
    EXPECT_EQ((Bytes{blue.blue, blue.green, blue.red, blue.reserved}), (Bytes{255, 0, 0, 0}));
    EXPECT_EQ(indexed.palette()[255].red, 255) << "entries past the file's keep the defaults";

    AlphaSurface expanded;
    decodeBytes(expanded, encodePng(fixture));
    EXPECT_EQ(expanded.bitsPerPixel(), 24);
    EXPECT_FALSE(expanded.hasAlpha());
    // AlphaSurface expands through the palette: index 0 is red, read blue first as 0, 0, 255.
    EXPECT_EQ(colourAt(expanded, 0, 0), (Bytes{0, 0, 255}));
    EXPECT_EQ(colourAt(expanded, 2, 1), (Bytes{0, 255, 0}));

    // Transparency is given for entries 0 and 1 only; entry 2, past the list, comes out opaque at
    // 255.
    fixture.transparency = {0, 99};
    decodeBytes(expanded, encodePng(fixture));
    ASSERT_TRUE(expanded.hasAlpha());
    EXPECT_EQ(*expanded.alphaAddress(0, 0), 0);
    EXPECT_EQ(*expanded.alphaAddress(1, 0), 99);
    EXPECT_EQ(*expanded.alphaAddress(2, 0), 255);
  }
}

TEST(PngReaderTest, StatedGammaIsCorrectedForTheScreen) {
  PngFixture s;
  s.width = 1;
  s.height = 1;
  s.rows = {{0, 128, 255}};
  AlphaSurface p;
  s.gamma = 1 / 2.2;  // matches the screen: unchanged
  decodeBytes(p, encodePng(s));
  EXPECT_EQ(colourAt(p, 0, 0), (Bytes{255, 128, 0}));
  s.gamma = 1.0;  // linear data brightened by 1/2.2
  decodeBytes(p, encodePng(s));
  // Worked value: (128 / 255)^(1 / 2.2) x 255 is about 186; the tolerance of 1 allows for libpng's
  // rounding.
  int want = static_cast<int>(std::lround(std::pow(128 / 255.0, 1 / 2.2) * 255));
  EXPECT_NEAR(colourAt(p, 0, 0)[1], want, 1);
  // Full-scale values stay at 255 under any gamma.
  EXPECT_EQ(colourAt(p, 0, 0)[0], 255);
}

// libpng's own reading of a palette file with a stated gamma: expanded to RGB and corrected for
// the screen's 2.2, rows top first. The model the palette of an 8-bit picture must match.
Bytes libpngRgb(const Bytes& file) {
  // A read position over the file bytes for the read callback.
  struct Source {
    const Bytes* bytes;
    size_t at = 0;
  } source{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes rgb;
  // png_error jumps back here; the structures are freed, and the empty result makes the caller's
  // size assertion fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng could not read the fixture";
    return {};
  }
  // A captureless lambda converts to the plain function pointer libpng expects.
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    // Reading past the end raises a libpng error, which lands at the setjmp above.
    if (s->at + n > s->bytes->size()) png_error(p, "short");
    std::memcpy(data, s->bytes->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  // png_set_expand turns palette indices, including packed depths under 8 bits, into RGB bytes.
  png_set_expand(png);
  double fileGamma = 0;
  // The colours are gamma-corrected only when the file has a gAMA chunk; without one they are left
  // as stored.
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 2.2, fileGamma);
  // Needed after the transforms, so that png_get_rowbytes reports the expanded RGB width.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  rgb.resize(rowBytes * png_get_image_height(png, info));
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) png_read_row(png, rgb.data() + y * rowBytes, nullptr);
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return rgb;
}

TEST(PngReaderTest, APaletteWithAStatedGammaIsCorrectedAsLibpngCorrectsItsColours) {
  // Every palette value once, at 8 bits, and a 4-bit file whose indices libpng unpacks.
  for (int depth : {8, 4}) {
    // 16 entries for 4 bits, 256 for 8.
    const int entries = 1 << depth;
    PngFixture s;
    s.colourType = PNG_COLOR_TYPE_PALETTE;
    s.depth = depth;
    s.width = entries;
    s.height = 1;
    std::vector<uint8_t> row;
    for (int i = 0; i < entries; ++i) {
      // Spreads values over 0 to 255: at 4 bits entry i gets i x 17, so entry 15 is 255.
      const int v = i * 255 / (entries - 1);
      // v x 7 passes 255 for v above 36 and wraps in the cast, giving blue values unlike red and
      // green.
      s.palette.push_back({static_cast<png_byte>(v), static_cast<png_byte>(255 - v), static_cast<png_byte>(v * 7)});
      if (depth == 8) row.push_back(static_cast<uint8_t>(i));
      // At 4 bits two indices share a byte, the even one in the high nibble: i = 1 writes 0x01 and
      // i = 3 writes 0x23.
      if (depth == 4 && i % 2 == 1) row.push_back(static_cast<uint8_t>((i - 1) << 4 | i));
    }
    s.rows = {row};
    // The gammas sit on both sides of the screen's, including 1/2.2, where the colours should stay
    // unchanged.
    for (double gamma : {1.0, 0.7, 1 / 2.2, 0.3, 2.0}) {
      SCOPED_TRACE(testing::Message() << depth << " bits, gamma " << gamma);
      s.gamma = gamma;
      const Bytes file = encodePng(s);
      const Bytes want = libpngRgb(file);
      ASSERT_EQ(want.size(), size_t(entries) * 3);
      DibImage indexed;
      decodeBytes(indexed, file);
      ASSERT_EQ(indexed.bitsPerPixel(), 8);
      int wrong = 0;
      for (int x = 0; x < entries; ++x) {
        // Each colour is looked up through the palette, so the test checks corrected palette
        // entries rather than pixel bytes.
        const platform::RgbQuad& c = indexed.palette()[indexed.pixelAddress(x, 0)[0]];
        const Bytes got = {c.red, c.green, c.blue};
        const Bytes expected(want.begin() + x * 3, want.begin() + x * 3 + 3);
        // At most the first three mismatches are reported, while wrong still counts all of them.
        if (got != expected && ++wrong <= 3) ADD_FAILURE() << "entry " << x;
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Returns the message of the KTErrorException the load raises, or "(no error)" when the load
// returns normally; other exception types propagate to the test.
std::string pngError(const Bytes& file) {
  AlphaSurface p;
  try {
    decodeBytes(p, file);
  } catch (const KTErrorException& e) {
    return std::string(e.message().view());
  }
  return "(no error)";
}

TEST(PngReaderTest, InterlacedFilesAreRefused) {
  PngFixture s = rgbaFixture();
  // Interlacing is the only change from a file that reads correctly.
  s.interlace = true;
  // "ＣＧファイルフォーマット : PNG: サポートされていないフォーマットです。\n"
  EXPECT_EQ(pngError(encodePng(s)),
            "\x82\x62\x82\x66\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x74\x83\x48\x81\x5b\x83\x7d"
            "\x83\x62\x83\x67 : PNG: \x83\x54\x83\x7c\x81\x5b\x83\x67\x82\xb3\x82\xea\x82\xc4"
            "\x82\xa2\x82\xc8\x82\xa2\x83\x74\x83\x48\x81\x5b\x83\x7d\x83\x62\x83\x67\x82\xc5"
            "\x82\xb7\x81\x42\n");
}

TEST(PngReaderTest, DamagedFilesRaiseTheFormatError) {
  const std::string prefix =
      "\x82\x62\x82\x66\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x74\x83\x48\x81\x5b\x83\x7d\x83\x62"
      "\x83\x67 : ";
  Bytes good = encodePng(rgbaFixture());
  // Cut everywhere behind the signature, and a flipped byte in the header's CRC.
  for (size_t cut = 9; cut < good.size(); cut += 3) {
    // Cuts start at 9, one byte past the 8-byte signature, and step by 3, so they land inside
    // chunk lengths, types, data and CRCs.
    Bytes file(good.begin(), good.begin() + cut);
    std::string error = pngError(file);
    // rfind(prefix, 0) is 0 exactly when the message starts with the prefix.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << "cut at " << cut << ": " << error;
  }
  Bytes badCrc = good;
  // Byte 29 is the first byte of the IHDR CRC: 8 signature + 4 length + 4 type + 13 data = 29.
  badCrc[29] ^= 1;
  EXPECT_EQ(pngError(badCrc).rfind(prefix, 0), 0u);
}

// A PNG whose header claims 65536 x 21846 pixels: 3 x 65536 x 21846 bytes wrap to 128 KiB in
// 32-bit arithmetic.
Bytes hugePng() {
  // Builds a chunk as PNG lays it out: big-endian length, type, data, then a CRC-32 over the type
  // and data.
  auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 3; i >= 0; --i) out.push_back((n >> (8 * i)) & 0xFF);
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    for (int i = 3; i >= 0; --i) out.push_back((crc >> (8 * i)) & 0xFF);
  };
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  chunk(out, "IHDR", {0, 1, 0, 0, 0, 0, 0x55, 0x56, 8, 2, 0, 0, 0});
  // A filter byte plus 3 bytes per pixel; only this one row is stored, so the file stays small
  // while its header claims far more.
  Bytes row(1 + 3 * 65536, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
  Bytes packed(packedSize);
  // compress writes a zlib stream, the format IDAT data uses, and sets packedSize to the real
  // length.
  compress(packed.data(), &packedSize, row.data(), static_cast<uLong>(row.size()));
  packed.resize(packedSize);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

TEST(PngReaderTest, PicturesOverTheSizeLimitStayEmpty) {
  AlphaSurface p;
  decodeBytes(p, hugePng());
  EXPECT_EQ(p.width(), 0);
  // A null bits pointer shows nothing was allocated for the claimed size.
  EXPECT_EQ(p.bits(), nullptr);
  DibImage q;
  decodeBytes(q, hugePng());
  EXPECT_EQ(q.bits(), nullptr);
}

// ---- writePng ----

TEST(PngWriterTest, WrittenPicturesReadBackTheSame) {
  AlphaSurface picture;
  ASSERT_TRUE(picture.create(5, 3, 24));
  // The alpha plane is a separate 8-bit picture of the same size.
  ASSERT_TRUE(picture.alphaPlane().create(5, 3, 8));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = picture.pixelAddress(x, y);
      p[0] = static_cast<uint8_t>(x * 50);
      p[1] = static_cast<uint8_t>(y * 100);
      p[2] = static_cast<uint8_t>(x + y);
      *picture.alphaAddress(x, y) = static_cast<uint8_t>(255 - x * y * 20);
    }
  }
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha);
    // The second pass drops the plane, so the same pixels must come back as RGB.
    if (!alpha) picture.alphaPlane().release();
    MemoryPictureSink sink;
    ASSERT_TRUE(writePng(picture, sink));
    const Bytes& file = sink.bytes();
    // 33 bytes is 8 for the signature plus 25 for the IHDR chunk; offsets 24, 25 and 28 are its
    // bit depth, colour type and interlace fields.
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(file[24], 8) << "bit depth";
    // In PNG's colour types, 6 is RGBA and 2 is RGB.
    EXPECT_EQ(file[25], alpha ? 6 : 2) << "colour type";
    EXPECT_EQ(file[28], 0) << "interlace";

    AlphaSurface back;
    decodeBytes(back, file);
    ASSERT_EQ(back.width(), 5);
    ASSERT_EQ(back.height(), 3);
    EXPECT_EQ(back.hasAlpha(), alpha);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(colourAt(back, x, y), colourAt(picture, x, y)) << x << "," << y;
        if (alpha) {
          EXPECT_EQ(*back.alphaAddress(x, y), *picture.alphaAddress(x, y));
        }
      }
    }
  }
}

TEST(PngWriterTest, EightBitPicturesAreWrittenThroughTheirPalette) {
  DibImage indexed;
  ASSERT_TRUE(indexed.create(2, 1, 8));
  // RgbQuad is ordered blue, green, red, reserved, so entry 7 has blue 1, green 2 and red 3.
  indexed.palette()[7] = {1, 2, 3, 0};
  indexed.bits()[0] = 7;
  // Index 255 keeps the default palette entry, which reads back as white.
  indexed.bits()[1] = 255;
  MemoryPictureSink sink;
  ASSERT_TRUE(writePng(indexed, sink));
  AlphaSurface back;
  decodeBytes(back, sink.bytes());
  EXPECT_EQ(colourAt(back, 0, 0), (Bytes{1, 2, 3}));
  EXPECT_EQ(colourAt(back, 1, 0), (Bytes{255, 255, 255}));
}

TEST(PngWriterTest, FailuresWriteNothingOrRaiseTheFileError) {
  DibImage empty;
  MemoryPictureSink sink;
  // An empty picture writes nothing at all, not even the signature.
  EXPECT_FALSE(writePng(empty, sink));
  EXPECT_TRUE(sink.bytes().empty());

  struct FailingSink : PictureSink {
    void write(const void*, size_t) override {
      // Failing only on the third write lets the first writes through, so the error comes in the
      // middle of the file.
      if (++writes == 3) throw KTErrorException(112, "disk full");
    }
    int writes = 0;
  } failing;
  DibImage picture;
  ASSERT_TRUE(picture.create(4, 4, 24));
  try {
    // The file layer's KTErrorException must reach the caller with its code intact, rather than
    // becoming a false return.
    writePng(picture, failing);
    ADD_FAILURE() << "no error";
  } catch (const KTErrorException& e) {
    EXPECT_EQ(e.code(), 112);
  }
}

// ---- BMP ----

TEST(BmpReaderTest, TwentyFourBitRowsInBothOrders) {
  // 2 x 2, stride 8: bottom-up rows are stored bottom row first.
  Bytes rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  // A positive height stores rows bottom first and a negative one top first, so the same bytes
  // swap which picture row they land in.
  for (int32_t h : {2, -2}) {
    SCOPED_TRACE(h);
    AlphaSurface p;
    decodeBytes(p, makeBmp(2, h, 24, rows));
    ASSERT_EQ(p.width(), 2);
    ASSERT_EQ(p.height(), 2);
    // Loading from a file makes no device context.
    EXPECT_EQ(p.deviceContext(), nullptr);
    EXPECT_FALSE(p.hasAlpha());
    Bytes first = {1, 2, 3}, last = {10, 11, 12};
    // With h = 2 the first stored row is the bottom one, y = 1; with h = -2 it is y = 0.
    EXPECT_EQ(colourAt(p, 0, h > 0 ? 1 : 0), first);
    EXPECT_EQ(colourAt(p, 1, h > 0 ? 0 : 1), last);
  }
}

TEST(BmpReaderTest, EightBitWithItsColourTable) {
  // Two table entries, each blue, green, red, reserved: entry 1 has red 60.
  Bytes table = {10, 20, 30, 0, 40, 50, 60, 0};
  // Two one-byte pixels padded to a 4-byte row.
  Bytes rows = {1, 0, 0, 0, 0, 1, 0, 0};  // 2 x 2, stride 4
  for (int32_t h : {2, -2}) {
    DibImage p;
    decodeBytes(p, makeBmp(2, h, 8, rows, 2, table));
    ASSERT_EQ(p.bitsPerPixel(), 8);
    ASSERT_EQ(p.height(), 2);
    EXPECT_EQ(p.palette()[1].red, 60);
    EXPECT_EQ(p.palette()[0].blue, 10);
    EXPECT_EQ(p.palette()[2].blue, 0) << "the rest of the table is zero";
    EXPECT_EQ(p.pixelAddress(0, h > 0 ? 1 : 0)[0], 1);
    EXPECT_EQ(p.pixelAddress(1, h > 0 ? 0 : 1)[0], 1);
  }
  // Without a used-colours count the table has 256 entries.
  Bytes full(1024, 0);
  // Byte 2 of entry 200 is its red, at offset 4 x 200 + 2 = 802.
  full[4 * 200 + 2] = 77;
  DibImage p;
  decodeBytes(p, makeBmp(1, 1, 8, {200, 0, 0, 0}, 0, full));
  EXPECT_EQ(p.palette()[200].red, 77);
}

TEST(BmpReaderTest, DamagedHeadersLeaveThePictureEmpty) {
  Bytes rows(16, 9);
  Bytes good = makeBmp(2, 2, 24, rows);
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases;
  auto edited = [&](const char* what, auto edit) {
    Bytes b = good;
    edit(b);
    cases.push_back({what, b});
  };
  // 15 is one byte short of the 16 row bytes.
  edited("file size shorter than the rows", [](Bytes& b) { put32(b, 2, 54 + 15); });
  edited("pixel offset behind the file size", [](Bytes& b) { put32(b, 10, 0x7FFFFFFF); });
  edited("rows claimed but not in the file", [](Bytes& b) { b.resize(b.size() - 1); });
  edited("header cut short", [](Bytes& b) { b.resize(30); });
  // 65536 x 3 x 21846 = 4295098368, which is 131072 past 2^32, so the file size set here matches
  // the wrapped 32-bit total and only a wider size check rejects the file.
  edited("65536 x 21846", [](Bytes& b) {
    put32(b, 18, 65536);
    put32(b, 22, 21846);
    put32(b, 2, 54 + 131072);
  });
  edited("2^31 - 1 square at 32 bits", [](Bytes& b) {
    put32(b, 18, 0x7FFFFFFF);
    put32(b, 22, 0x7FFFFFFF);
    put16(b, 28, 32);
  });
  // -2^31 has no positive counterpart in 32 bits.
  edited("height -2^31", [](Bytes& b) { put32(b, 22, 0x80000000u); });
  edited("zero width", [](Bytes& b) { put32(b, 18, 0); });
  edited("core header", [](Bytes& b) { put32(b, 14, 12); });
  edited("unknown depth", [](Bytes& b) { put16(b, 28, 7); });
  // 300 entries exceed the 256 an 8-bit picture can index.
  cases.push_back({"300 colours", makeBmp(2, 2, 8, Bytes(8), 300, Bytes(1200))});
  // The table claims 16 entries where the file holds 2 (the rows' size is right).
  cases.push_back({"table past the end", makeBmp(2, 2, 8, Bytes(8), 16, Bytes(8))});
  // Every case must leave both the bits and the width at zero.
  for (const Case& c : cases) {
    DibImage p;
    decodeBytes(p, c.file);
    EXPECT_EQ(p.bits(), nullptr) << c.what;
    EXPECT_EQ(p.width(), 0) << c.what;
  }
}

// ---- JFIF ----

TEST(JpegReaderTest, JfifFilesAreDecoded) {
  JpegFixture colour;
  for (int i = 0; i < colour.width * colour.height; ++i) {
    // Every pixel is RGB 200, 100, 50.
    colour.pixels.insert(colour.pixels.end(), {200, 100, 50});
  }
  AlphaSurface p;
  decodeBytes(p, encodeJpeg(colour));
  ASSERT_EQ(p.width(), 16);
  ASSERT_EQ(p.height(), 8);
  EXPECT_FALSE(p.hasAlpha());
  for (int y : {0, 7}) {
    Bytes c = colourAt(p, 15, y);
    // A tolerance of 2 allows for lossy coding even at quality 100; the channels are checked blue
    // first.
    EXPECT_NEAR(c[0], 50, 2);
    EXPECT_NEAR(c[1], 100, 2);
    EXPECT_NEAR(c[2], 200, 2);
  }

  JpegFixture grey;
  grey.grey = true;
  grey.pixels.assign(grey.width * grey.height, 90);
  DibImage g;
  decodeBytes(g, encodeJpeg(grey));
  ASSERT_EQ(g.width(), 16);
  Bytes c = colourAt(g, 3, 3);
  // A grey file still becomes 24-bit colour, because the reader asks libjpeg for RGB output.
  EXPECT_EQ(c[0], c[1]);
  EXPECT_EQ(c[1], c[2]);
  EXPECT_NEAR(c[0], 90, 1);
}

TEST(JpegReaderTest, OtherJpegFilesAreNotRecognised) {
  JpegFixture exif;
  exif.jfif = false;
  exif.pixels.assign(exif.width * exif.height * 3, 128);
  Bytes file = encodeJpeg(exif);
  // 0xE1 at byte 3 is the APP1 marker following start-of-image, so the JFIF signature check fails.
  ASSERT_EQ(file[3], 0xE1);
  AlphaSurface p;
  decodeBytes(p, file);
  EXPECT_EQ(p.bits(), nullptr);
  // Not even a header is made for an unrecognised file.
  EXPECT_EQ(p.header(), nullptr);
}

TEST(JpegReaderTest, DamagedFilesStopQuietly) {
  JpegFixture fixture;
  fixture.width = 64;
  fixture.height = 64;
  for (int i = 0; i < fixture.width * fixture.height * 3; ++i) fixture.pixels.push_back(i * 7 % 251);
  Bytes good = encodeJpeg(fixture);
  // Cuts every 97 bytes from byte 10; each must give either no picture or the full 64-pixel width,
  // since the source ends a truncated file with an end-of-image marker.
  for (size_t cut = 10; cut < good.size(); cut += 97) {
    AlphaSurface p;
    decodeBytes(p, Bytes(good.begin(), good.begin() + cut));
    EXPECT_TRUE(p.width() == 0 || p.width() == 64) << cut;
  }
  Bytes lying = good;
  // The frame header's height and width (SOF0 at a fixed place in libjpeg's output) claim
  // 65500 x 65500.
  for (size_t i = 2; i + 8 < lying.size(); ++i) {
    // 0xFF 0xC0 is the SOF0 marker; it is followed by two length bytes and a precision byte, then
    // the height at +5 and the width at +7.
    if (lying[i] == 0xFF && lying[i + 1] == 0xC0) {
      lying[i + 5] = lying[i + 7] = 0xFF;
      lying[i + 6] = lying[i + 8] = 0xDC;
      break;
    }
  }
  AlphaSurface p;
  decodeBytes(p, lying);
  // The picture stays empty because the size limit is checked before any picture is made.
  EXPECT_EQ(p.bits(), nullptr);
}

TEST(PictureFileTest, LoadsThroughTheFileLayer) {
  AlphaSurface thumb;
  ASSERT_TRUE(thumb.create(80, 60, 24));
  thumb.fill(nullptr, 0x336699);
  {
    KTFile out;
    ASSERT_TRUE(out.open("tmp\\pictures\\thumb.png", 1));
    ASSERT_TRUE(writePng(thumb, out));
  }
  AlphaSurface back;
  EXPECT_TRUE(back.load("tmp\\pictures\\thumb.*"));  // found whatever its extension
  ASSERT_EQ(back.width(), 80);
  EXPECT_EQ(colourAt(back, 79, 59), (Bytes{0x33, 0x66, 0x99}));
  DibImage colour;
  EXPECT_TRUE(colour.load("tmp\\pictures\\thumb.png"));
  EXPECT_EQ(colour.height(), 60);

  // Set only around the missing file and reset at once, because this is a global other tests
  // share.
  skipFileOpenErrors = 1;
  EXPECT_FALSE(back.load("tmp\\pictures\\missing.png"));
  skipFileOpenErrors = 0;
  EXPECT_EQ(back.header(), nullptr) << "released before the open";
}

TEST(PictureFileTest, UnrecognisedBytesLeaveThePictureEmpty) {
  // An empty file, a GIF signature, a lone 'B', and a JFIF header with one wrong letter.
  for (const Bytes& file : {Bytes{}, Bytes{'G', 'I', 'F', '8', '9', 'a'}, Bytes{'B'},
                            Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'X'}}) {
    AlphaSurface p;
    // The picture is created first, so the test also shows that an unrecognised file releases what
    // was there.
    ASSERT_TRUE(p.create(2, 2, 24));
    decodeBytes(p, file);
    EXPECT_EQ(p.header(), nullptr);
  }
}

}  // namespace
