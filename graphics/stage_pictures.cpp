/*
 * Builds the pictures the stage shows: colour planes, zoomed layer and bust-up copies, bust-ups
 * composed from their parts, and the planes and rule pictures of transitions. Pictures are created
 * through createPicture, which leaves the output released whenever the size is empty or an
 * allocation fails. zoomLayerPicture, zoomBustupPicture and composeBustup each report that failure
 * as false. makeRulePicture reads each pixel of 1, 4, 16, 24 or 32-bit pictures as a grey level
 * through greyAt, then moves the 8-bit result into the picture in place.
 */
#include "graphics/stage_pictures.h"

#include <algorithm>

#include "graphics/alpha_surface.h"
#include "graphics/blits.h"
#include "graphics/zoom_filters.h"

namespace {

// The product is taken in 64 bits before dividing and truncates toward zero, e.g. 333 at zoom 50
// gives 166.
int32_t scaled(int32_t size, int32_t zoom) { return static_cast<int32_t>(int64_t{size} * zoom / 100); }

// Creates out at w x h, with an alpha plane when withAlpha is set; false (out empty) when the size
// holds no pixels.
bool createPicture(AlphaSurface& out, int32_t w, int32_t h, bool withAlpha) {
  out.release();
  if (w <= 0 || h <= 0 || !out.create(w, h, 24) || !out.bits()) {
    out.release();
    return false;
  }
  // A failed plane releases the whole picture, so the caller never gets a picture without the
  // plane it asked for.
  if (withAlpha && !out.alphaPlane().create(w, h, 8)) {
    out.release();
    return false;
  }
  return true;
}

uint8_t greyOf(uint8_t red, uint8_t green, uint8_t blue) {
  // The weights add to 256, so grey input with red, green and blue all v gives back v.
  return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
}

uint8_t greyOfEntry(const DibImage& picture, uint32_t index) {
  // Masking keeps the index within a 256-entry table.
  const platform::RgbQuad& c = picture.palette()[index & 0xFF];
  return greyOf(c.red, c.green, c.blue);
}

uint8_t greyAt(const DibImage& picture, int32_t x, int32_t y) {
  const uint8_t* row = picture.pixelAddress(0, y);
  switch (picture.bitsPerPixel()) {
    case 1:
      // The leftmost pixel is the top bit, e.g. x 10 reads byte 1, bit 5.
      return greyOfEntry(picture, (row[x / 8] >> (7 - x % 8)) & 1);
    case 4:
      // The high nibble holds the even pixel.
      return greyOfEntry(picture, (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
    case 16: {
      // Five bits each of red, green and blue, scaled to eight.
      const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
      // Repeats the top bits into the low ones: 31 becomes 255 and 16 becomes 132.
      const auto five = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
      return greyOf(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
    }
    case 24:
      return greyOf(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case 32:
      return greyOf(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    default:
      return 0;
  }
}

}  // namespace

void makeColourPlane(AlphaSurface& picture, uint32_t rgb) {
  createPicture(picture, kStageWidth, kStageHeight, false);
  picture.fill(nullptr, fillColourOf(rgb));
}

bool zoomLayerPicture(const AlphaSurface& source, AlphaSurface& out, int32_t startX, int32_t startY,
                      int32_t zoom, int32_t zoomType, bool keepAlpha) {
  out.release();
  if (zoom < 1 || !source.bits()) return false;
  const int32_t w = std::min(scaled(source.width(), zoom), kStageWidth);
  const int32_t h = std::min(scaled(source.height(), zoom), kStageHeight);
  if (!createPicture(out, w, h, keepAlpha && source.hasAlpha())) return false;
  zoomBlit(source, out, startX, startY, w, h, zoom, zoomType);
  return true;
}

bool zoomBustupPicture(const AlphaSurface& composition, AlphaSurface& out, int32_t y, int32_t zoom,
                       int32_t zoomType) {
  out.release();
  if (zoom < 1 || !composition.bits()) return false;
  const int32_t w = scaled(composition.width(), zoom);
  const int32_t h = std::min(scaled(composition.height(), zoom), kStageHeight);
  if (!createPicture(out, w, h, composition.hasAlpha())) return false;
  // The start is counted in destination pixels: the rows above the stage's top are left out.
  const int32_t startY = y < 0 ? static_cast<int32_t>(int64_t{zoom} * -int64_t{y} / 100) : 0;
  zoomBlitAlpha(composition, out, 0, startY, w, h, zoom, zoomType);
  return true;
}

bool composeBustup(AlphaSurface& out, const AlphaSurface& body, const AlphaSurface* face,
                   const AlphaSurface* front) {
  if (!createPicture(out, body.width(), body.height(), body.hasAlpha())) return false;
  const auto draw = [&](const AlphaSurface& part) {
    // Each part is drawn over the previous ones without a key at opacity 100, so later parts cover
    // earlier ones.
    blitOnto(part, out, 0, 0, 0, 0, part.width(), part.height(), kNoColourKey, 100);
  };
  if (face) draw(*face);
  draw(body);
  if (front) draw(*front);
  return true;
}

void makeTransitionPlane(DibImage& plane, uint8_t index) {
  plane.create(kStageWidth, kStageHeight, 8);
  plane.fill(nullptr, index);
}

void makeRulePicture(DibImage& picture) {
  if (!picture.bits() || picture.bitsPerPixel() == 8) return;
  const int32_t w = picture.width();
  const int32_t h = picture.height();
  DibImage rule;
  // If the rule cannot be made, the picture is left empty.
  if (!rule.create(w, h, 8)) {
    picture.release();
    return;
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = rule.pixelAddress(0, y);
    for (int32_t x = 0; x < w; ++x) out[x] = greyAt(picture, x, y);
  }
  // The rule takes the place of the picture: header and rows move over whole.
  PictureMemory header = PictureMemory::commit(sizeof(platform::BitmapInfo));
  std::copy_n(reinterpret_cast<const uint8_t*>(rule.header()), sizeof(platform::BitmapInfo), header.data());
  const size_t bytes = static_cast<size_t>(rule.stride()) * static_cast<size_t>(h);
  PictureMemory bits = PictureMemory::commit(bytes);
  std::copy_n(rule.bits(), bytes, bits.data());
  picture.attach(std::move(header), std::move(bits));
}
