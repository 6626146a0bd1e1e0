// Scaling and softening filters over 24-bit pictures with optional alpha planes, in fixed-point
// integer steps. Every filter walks the destination from its top-left corner and is clipped to
// it; a destination pixel whose source position falls outside the source keeps its value.
#pragma once

#include <cstdint>

class DibImage;

// Zoom types.
constexpr int32_t kZoomNearest = -1;
constexpr int32_t kZoomBilinear = 0;  // 1 is bilinear too
constexpr int32_t kZoomAverage = 2;

// Fills columns x rows destination pixels with the source scaled by percent (100: natural
// size), the start offset counted in source pixels. Zoom types other than -1, 0, 1 and 2, and
// percents below 1, draw nothing.
void zoomBlit(const DibImage& source, DibImage& destination, int32_t startX, int32_t startY,
              int32_t columns, int32_t rows, int32_t percent, int32_t zoomType);
// The same with the start offset counted in destination pixels (the bust-up parts).
void zoomBlitAlpha(const DibImage& source, DibImage& destination, int32_t startX, int32_t startY,
                   int32_t columns, int32_t rows, int32_t percent, int32_t zoomType);

// Mean over a square window of side 2 x radius + 1 (clipped to the picture) for every pixel of
// the source's size, alpha included when the source has a plane. With the same picture as
// source and destination the windows of later pixels read the pixels already blurred above and
// to the left. A radius of 0 or less copies.
void boxBlur(const DibImage& source, DibImage& destination, int32_t radius);

// The thumbnail filter: w x h destination pixels, each the weighted mean (1/1024 steps) of the
// source area it covers at percent, from (sx, sy) of the source. No alpha.
void downscaleAverage(DibImage& destination, int32_t percent, const DibImage& source, int32_t sx,
                      int32_t sy, int32_t w, int32_t h);
