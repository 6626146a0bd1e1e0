// Sprite: one element of the screen as the compositor keeps it: a picture it shows but does not
// own (frames side by side in it), the z key, the screen rectangle of one frame, visibility,
// opacity, colour key and frame. Drawing goes through the row kernels of the blends.
#pragma once

#include <cstdint>

#include "foundation/kt_rect.h"
#include "platform/gdi/bitmap_info.h"

class AlphaSurface;
class DibImage;

// Mixes one 24-bit pixel: per channel ((b - a) × t + a × 256) >> 8, t from 0 to 256.
void lerpPixel(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t t);

class Sprite {
 public:
  // Mixes a palette colour b into pixel a at weight t, writing out (out may be a).
  using BlendCallback = void (*)(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t t);

  Sprite() { init(); }
  virtual ~Sprite() = default;

  // No picture, hidden, opacity 100, no colour key, one frame, lerpPixel, rectangle at (0, 0).
  void init();
  // Shows picture (null for none) with its alpha plane (null or a plane without bits: none).
  // The rectangle becomes one frame (width / frames, the whole width for 0) by the height at
  // its current top-left corner.
  void setPicture(AlphaSurface* picture, DibImage* alphaPlane, int32_t colourKey, int32_t frames);
  // Draws the w x h part at (srcX, srcY) of the current frame to (dx, dy) of destination;
  // nothing when hidden. The part is cut to the picture and to the destination.
  void drawPart(int32_t srcY, int32_t srcX, DibImage& destination, int32_t dx, int32_t dy,
                int32_t w, int32_t h);
  // Draws the w x h rectangle at (sx, sy) of the picture (already inside it) to (dx, dy) of
  // destination (already inside it), a 24-bit picture with bits. drawRows takes the MMX form
  // when GameSettings::MMXUsed is set, else the plain kernels.
  void drawRows(DibImage& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
                int32_t h);
  void drawRowsMmx(DibImage& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                   int32_t w, int32_t h);

  // Width of one frame.
  int32_t frameWidth() const { return rect.right - rect.left; }

  // The sprite's kernel, opacity byte, key and plane, resolved once for drawing many rows into
  // a 24-bit picture: drawRows and the compositor's row-by-row composition both draw through it.
  class Rows {
   public:
    Rows(const Sprite& sprite, bool mmx);
    // False for a picture without bits, of another depth, or 8-bit without palette or callback.
    bool drawable() const { return kernel_ != Kernel::kNone; }
    // Draws the w pixels from (sx, sy) of the picture (inside it) to out.
    void draw(uint8_t* out, int32_t sx, int32_t sy, int32_t w) const;
    // Every pixel drawn replaces what lies below it: an opaque picture with no plane or key,
    // at full opacity.
    bool coversAll() const { return kernel_ == Kernel::kUniform && a_ == 255; }
    // Pixels whose plane byte is 255 replace what lies below them; the plane's row is at
    // planeRow (null: none).
    bool coversWhereOpaque() const { return kernel_ == Kernel::kMasked && a_ == 255; }
    const uint8_t* planeRow(int32_t sx, int32_t sy) const {
      return plane_ ? planeOrigin_ + sy * planeStep_ + sx : nullptr;
    }
    const uint8_t* pictureRow(int32_t sx, int32_t sy) const {
      return pictureOrigin_ + sy * pictureStep_ + int64_t{sx} * pixelBytes_;
    }

   private:
    enum class Kernel { kNone, kMaskedKeyed, kMasked, kKeyed, kUniform, kPalette };
    Kernel kernel_ = Kernel::kNone;
    bool mmx_ = false;
    uint8_t a_ = 0;
    int32_t key_ = -2;
    const DibImage* picture_ = nullptr;
    const DibImage* plane_ = nullptr;
    const platform::RgbQuad* palette_ = nullptr;
    BlendCallback blend_ = nullptr;
    // Pixel (0, 0) of the picture and of the plane, and the step from a row to the one below
    // (negative for pictures stored bottom-up).
    const uint8_t* pictureOrigin_ = nullptr;
    const uint8_t* planeOrigin_ = nullptr;
    int64_t pictureStep_ = 0;
    int64_t planeStep_ = 0;
    int32_t pixelBytes_ = 0;
  };

  AlphaSurface* picture;
  DibImage* alphaPlane;
  int32_t z = 0;
  KTRect rect;
  int32_t visible;
  int32_t opacity;    // percent
  int32_t colourKey;  // -2 none, -1 the picture's top-left pixel, else a colour or an index
  int32_t frameCount;
  int32_t frameIndex;
  BlendCallback blend;

 private:
  void drawRowsWith(bool mmx, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
                    int32_t sy, int32_t w, int32_t h);
  // The alpha plane when it has bits and the picture's size, else null.
  const DibImage* usablePlane() const;
};
