// Drawing one picture onto another: the w x h rectangle at (sx, sy) of the source goes to
// (dx, dy) of the destination, with a colour key and an opacity percent (0..100, taken as the
// nearer end outside it). Every call is clipped to both pictures. The destination must be a
// 24-bit picture with pixels; the source a 24-bit or an 8-bit one, else nothing is drawn.
//
// Colour keys: -2 none; -1 the colour (or, for an 8-bit source, the index) of the source's
// top-left pixel; any other value a 24-bit colour blue + green x 256 + red x 65536 (8-bit
// sources: an index in its low byte). Source pixels that match are left out.
#pragma once

#include <cstdint>

class DibImage;

constexpr int32_t kNoColourKey = -2;
constexpr int32_t kTopLeftColourKey = -1;

// The save-slot buttons' blit; the caller picks the form by GameSettings::MMXUsed. A 24-bit
// source goes through the row kernels (masked with an alpha plane, keyed with a key); an 8-bit
// source mixes in each pixel's palette colour with the MMX mix at the opacity byte (times the
// alpha over 256 with a plane).
void blitMmx(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
             int32_t sy, int32_t w, int32_t h, int32_t colourKey, int32_t opacityPercent);
void blitPlain(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
               int32_t sy, int32_t w, int32_t h, int32_t colourKey, int32_t opacityPercent);

// As the blit, with GameSettings::MMXUsed choosing the form, except: a source with an alpha
// plane drawn onto a destination with its own plane mixes at (alpha x opacity byte) >> 8 and
// adds the source alpha to the destination's (up to 255); onto a destination without a plane
// the plain form weighs each pixel alpha + opacity byte - 255 (pixels at 0 or less are left).
void blitOnto(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
              int32_t sy, int32_t w, int32_t h, int32_t colourKey, int32_t opacityPercent);
void blitOntoMmx(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy,
                 int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t colourKey,
                 int32_t opacityPercent);
void blitOntoPlain(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy,
                   int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t colourKey,
                   int32_t opacityPercent);

// The compositor's rectangle blend; alpha is a weight from 0 to 256. A 24-bit source is copied
// at 255 and otherwise mixed with the plain blendRow at the low byte of alpha (its key is not
// used); an 8-bit source mixes in its palette colours with the MMX mix at alpha (256 replaces),
// leaving out pixels of the key's index.
void blendRect(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy, int32_t sx,
               int32_t sy, int32_t w, int32_t h, int32_t colourKey, int32_t alpha);

// Copies a rectangle between 24-bit pictures; key and alpha are not used.
void copyRectMmx(const DibImage& source, DibImage& destination, int32_t dx, int32_t dy,
                 int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t key, int32_t alpha);
