/*
 * Draws a sprite's picture, or its current frame, into a 24-bit destination. drawPart cuts the
 * requested part to both pictures in 64-bit arithmetic, drawRows chooses the MMX or plain form
 * from GameSettings::MMXUsed, and drawRowsWith builds one Rows and draws through it row by row.
 * Rows picks one kernel from the picture's depth, the alpha plane and the colour key: 24-bit
 * pictures go to the blend row kernels, and 8-bit ones mix palette colours through the sprite's
 * blend callback. init and setPicture set the fields that Rows reads.
 */
#include "graphics/sprite.h"

#include <algorithm>

#include "foundation/game_settings.h"
#include "graphics/alpha_surface.h"
#include "graphics/blend_kernels.h"

void lerpPixel(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t t) {
  // The sum equals a × (256 - t) + b × t, so it is never negative for t from 0 to 256. With a =
  // 100, b = 200 and t = 128 it gives 38400 >> 8 = 150, and t = 256 gives b exactly.
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(((b[c] - a[c]) * t + a[c] * 256) >> 8);
}

void Sprite::init() {
  picture = nullptr;
  alphaPlane = nullptr;
  rect = KTRect(0, 0, 0, 0);
  visible = 0;
  opacity = 100;
  colourKey = -2;
  frameCount = 0;
  frameIndex = 0;
  blend = lerpPixel;
}

void Sprite::setPicture(AlphaSurface* newPicture, DibImage* newAlphaPlane, int32_t newColourKey,
                        int32_t frames) {
  picture = newPicture;
  alphaPlane = newAlphaPlane;
  colourKey = newColourKey;
  frameCount = frames;
  int32_t width = picture ? picture->width() : 0;
  int32_t height = picture ? picture->height() : 0;
  // A negative count gives a negative width: an empty rectangle that never draws.
  rect = KTRect(rect.left, rect.top, frames == 0 ? width : width / frames, height);
}

void Sprite::drawPart(int32_t srcY, int32_t srcX, DibImage& destination, int32_t dx, int32_t dy,
                      int32_t w, int32_t h) {
  if (!visible || !picture) return;
  // The frame index comes from scripts: cut the part to the picture so that no frame can reach
  // outside it, and to the destination, whose kernels do not clip.
  int64_t sx = int64_t{srcX} + int64_t{frameWidth()} * frameIndex;
  int64_t sy = srcY;
  // The first column where both the source and destination coordinates are 0 or more: with dx =
  // -5, x0 is 5, so drawing starts at destination column 0 and source column sx + 5.
  int64_t x0 = std::max<int64_t>({0, -sx, -int64_t{dx}});
  int64_t y0 = std::max<int64_t>({0, -sy, -int64_t{dy}});
  int64_t x1 = std::min<int64_t>({w, picture->width() - sx, destination.width() - int64_t{dx}});
  int64_t y1 = std::min<int64_t>({h, picture->height() - sy, destination.height() - int64_t{dy}});
  // Zero or negative w or h also ends here.
  if (x0 >= x1 || y0 >= y1) return;
  drawRows(destination, static_cast<int32_t>(dx + x0), static_cast<int32_t>(dy + y0),
           static_cast<int32_t>(sx + x0), static_cast<int32_t>(sy + y0),
           static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0));
}

void Sprite::drawRows(DibImage& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                      int32_t w, int32_t h) {
  if (GameSettings::MMXUsed.load()) {
    drawRowsMmx(destination, dx, dy, sx, sy, w, h);
    return;
  }
  drawRowsWith(false, destination, dx, dy, sx, sy, w, h);
}

void Sprite::drawRowsMmx(DibImage& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                         int32_t w, int32_t h) {
  drawRowsWith(true, destination, dx, dy, sx, sy, w, h);
}

const DibImage* Sprite::usablePlane() const {
  // planeRow adds sx as a byte offset, so only an 8-bit plane lines up with the picture.
  if (!alphaPlane || !alphaPlane->bits() || alphaPlane->bitsPerPixel() != 8) return nullptr;
  if (alphaPlane->width() != picture->width() || alphaPlane->height() != picture->height()) {
    return nullptr;
  }
  return alphaPlane;
}

void Sprite::drawRowsWith(bool mmx, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
                          int32_t sy, int32_t w, int32_t h) {
  if (!picture || !destination.bits() || destination.bitsPerPixel() != 24 || w <= 0 || h <= 0) return;
  // The kernel and origins are resolved once for all h rows.
  const Rows rows(*this, mmx);
  if (!rows.drawable()) return;
  for (int32_t i = 0; i < h; ++i) rows.draw(destination.pixelAddress(dx, dy + i), sx, sy + i, w);
}

Sprite::Rows::Rows(const Sprite& sprite, bool mmx) : mmx_(mmx) {
  const AlphaSurface* picture = sprite.picture;
  if (!picture || !picture->bits()) return;
  const int32_t depth = picture->bitsPerPixel();
  if (depth != 24 && depth != 8) return;
  picture_ = picture;
  pixelBytes_ = depth / 8;
  pictureOrigin_ = picture->pixelAddress(0, 0);
  // The address difference between rows 0 and 1 gives the signed row stride; a one-row picture
  // never steps.
  pictureStep_ = picture->height() > 1 ? picture->pixelAddress(0, 1) - pictureOrigin_ : 0;
  // The opacity table has entries for 0 to 100 only: others count as the nearer end.
  a_ = opacityByte(sprite.opacity);
  plane_ = sprite.usablePlane();
  if (plane_) {
    planeOrigin_ = plane_->pixelAddress(0, 0);
    planeStep_ = plane_->height() > 1 ? plane_->pixelAddress(0, 1) - planeOrigin_ : 0;
  }
  if (depth == 24) {
    key_ = sprite.colourKey;
    // Key -1 becomes the top-left pixel's colour, so the kernels only ever see -2 or a real key.
    if (key_ == -1) key_ = pixelColour(picture->pixelAddress(0, 0));
    if (plane_) {
      kernel_ = key_ != -2 ? Kernel::kMaskedKeyed : Kernel::kMasked;
    } else {
      kernel_ = key_ != -2 ? Kernel::kKeyed : Kernel::kUniform;
    }
    return;
  }
  // 8-bit: each index's palette colour is mixed in through the blend callback.
  palette_ = picture->palette();
  blend_ = sprite.blend;
  if (!palette_ || !blend_) return;
  // For 8-bit pictures the key is a palette index, here the top-left pixel's index.
  key_ = sprite.colourKey == -1 ? *picture->pixelAddress(0, 0) : sprite.colourKey;
  kernel_ = Kernel::kPalette;
}

void Sprite::Rows::draw(uint8_t* out, int32_t sx, int32_t sy, int32_t w) const {
  if (kernel_ == Kernel::kNone) return;
  const uint8_t* in = pictureRow(sx, sy);
  const uint8_t* mask = planeRow(sx, sy);
  switch (kernel_) {
    case Kernel::kNone:
      return;
    case Kernel::kMaskedKeyed:
      blendRowMaskedKeyed(w, a_, out, in, mask, key_);
      return;
    case Kernel::kMasked:
      if (mmx_) {
        blendRowMaskedMmx(w, a_, out, in, mask);
      } else {
        blendRowMasked(w, a_, out, in, mask);
      }
      return;
    case Kernel::kKeyed:
      blendRowKeyed(w, a_, out, in, key_);
      return;
    case Kernel::kUniform:
      if (mmx_) {
        blendRowMmx(w, a_, out, in);
      } else {
        blendRow(w, a_, out, in);
      }
      return;
    case Kernel::kPalette:
      break;
  }
  const bool keyed = key_ != -2;
  // Only the key's low byte is compared, so a key of 261 matches index 5.
  const uint8_t keyIndex = static_cast<uint8_t>(key_ & 255);
  for (int32_t x = 0; x < w; ++x, out += 3) {
    const uint8_t index = in[x];
    if (keyed && index == keyIndex) continue;
    int32_t weight = a_;
    if (mask) {
      // A plane byte of 128 at a_ 255 gives weight 127; at 255 it gives 254, so even a full plane
      // byte never reaches t = 256.
      weight = (mask[x] * a_) >> 8;
      if (weight == 0) continue;
    }
    const platform::RgbQuad& c = palette_[index];
    // The channels are ordered blue, green, red to match the 24-bit pixel bytes at out.
    const uint8_t colour[3] = {c.blue, c.green, c.red};
    blend_(out, out, colour, weight);
  }
}
