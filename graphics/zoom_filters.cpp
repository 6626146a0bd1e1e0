/*
 * Scales, blurs and averages 24-bit pictures that may carry an 8-bit alpha plane. zoomBlit and
 * zoomBlitAlpha both go through zoomAny, which checks the pictures and clamps the area with
 * prepare, then picks nearest, bilinear or area-average sampling; the two differ only in whether
 * the start offset counts source or destination pixels. Scales are fixed point, 1/256 for zooms
 * and 1/1024 for downscaleAverage. Destination pixels outside the source or fully transparent are
 * skipped, keeping their old value. boxBlur keeps running column sums, so source and destination
 * may be one picture.
 */
#include "graphics/zoom_filters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/alpha_surface.h"

namespace {

// The two families differ in how the start offset is counted.
enum class Start { kSourcePixels, kDestinationPixels };

// Only 24-bit pictures with pixel memory take part; anything else makes the public functions
// return without drawing.
bool usable(const DibImage& p) { return p.bits() && p.bitsPerPixel() == 24; }

// A plane the filters may use: present and covering the whole picture.
bool hasPlane(const DibImage& p) {
  // An AlphaSurface's plane must be at least as large as the picture, else it counts as none;
  // other pictures count as having a plane whenever hasAlpha is true.
  if (!p.hasAlpha()) return false;
  if (const auto* s = dynamic_cast<const AlphaSurface*>(&p)) {
    return s->alphaPlane().width() >= p.width() && s->alphaPlane().height() >= p.height();
  }
  return true;
}

// Rounds toward minus infinity, so negative offsets map to the pixel on their left: floorDiv(-7,
// 2) is -4 where -7 / 2 is -3.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void fillPlane(DibImage& p, uint8_t value) {
  for (int32_t y = 0; y < p.height(); ++y) std::memset(p.alphaAddress(0, y), value, size_t(p.width()));
}

struct Setup {
  int32_t columns, rows;
  bool sourcePlane, destinationPlane;
};

// Fails on an unusable picture or a zoom below 1 percent, which would make the scale zero; columns
// and rows are clamped to 0 up to the destination size, so 1000 columns on an 800-wide picture
// become 800.
bool prepare(const DibImage& source, DibImage& destination, int32_t columns, int32_t rows,
             int32_t percent, Setup& out) {
  if (!usable(source) || !usable(destination) || percent < 1) return false;
  out.columns = std::max(0, std::min(columns, destination.width()));
  out.rows = std::max(0, std::min(rows, destination.height()));
  out.sourcePlane = hasPlane(source);
  out.destinationPlane = hasPlane(destination);
  return true;
}

void zoomNearestAny(Start start, const DibImage& source, DibImage& destination, int32_t startX,
                    int32_t startY, const Setup& z, int32_t percent) {
  // s is destination pixels per source pixel in 1/256 steps: zoom 50 gives 128, so in the first
  // family column j reads floor(j * 256 / 128) + startX = 2j + startX. The second family scales
  // the offset too: zoom 200 (s = 512) with startX 30 puts column 10 on source column 20.
  const int64_t s = int64_t{percent} * 256 / 100;
  const int32_t sw = source.width(), sh = source.height();
  for (int32_t i = 0; i < z.rows; ++i) {
    int64_t row = start == Start::kSourcePixels ? floorDiv(int64_t{i} * 256, s) + startY
                                                : floorDiv((int64_t{startY} + i) * 256, s);
    // Rows outside the source are skipped and keep their old pixels.
    if (row < 0 || row >= sh) continue;
    const auto y = static_cast<int32_t>(row);
    uint8_t* out = destination.pixelAddress(0, i);
    uint8_t* outAlpha = z.destinationPlane ? destination.alphaAddress(0, i) : nullptr;
    const uint8_t* inAlpha = z.sourcePlane ? source.alphaAddress(0, y) : nullptr;
    for (int32_t j = 0; j < z.columns; ++j) {
      int64_t col = start == Start::kSourcePixels ? floorDiv(int64_t{j} * 256, s) + startX
                                                  : floorDiv((int64_t{startX} + j) * 256, s);
      if (col < 0 || col >= sw) continue;
      const auto x = static_cast<int32_t>(col);
      // Without a source plane every pixel counts as opaque; alpha 0 is skipped, and alpha is
      // copied only into a destination plane.
      uint8_t a = inAlpha ? inAlpha[x] : 255;
      if (a == 0) continue;
      std::memcpy(out + 3 * j, source.pixelAddress(x, y), 3);
      if (outAlpha) outAlpha[j] = a;
    }
  }
}

void zoomBilinearAny(Start start, const DibImage& source, DibImage& destination, int32_t startX,
                     int32_t startY, const Setup& z, int32_t percent) {
  // t is the source step per destination pixel in 1/256 pixels: zoom 200 gives 128, half a source
  // pixel. The integer part of a position picks the pixel and its low 8 bits weight the neighbour
  // right or below.
  const int64_t t = 25600 / percent;
  const int64_t sw = source.width(), sh = source.height();
  const bool bothPlanes = z.sourcePlane && z.destinationPlane;
  // Channel c of (x, y): 0-2 colour, 3 alpha; the zero pixel (black, alpha 0) outside.
  auto at = [&](int64_t x, int64_t y, int c) -> int32_t {
    // Only the right and bottom edges need this, since negative positions are skipped before
    // sampling; the last column and row therefore blend toward zero.
    if (x >= sw || y >= sh) return 0;
    const auto xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
    return c < 3 ? source.pixelAddress(xi, yi)[c] : *source.alphaAddress(xi, yi);
  };
  for (int32_t i = 0; i < z.rows; ++i) {
    int64_t Y = start == Start::kSourcePixels ? int64_t{startY} * 256 + i * t
                                              : (int64_t{startY} + i) * t;
    if (Y < 0 || (Y >> 8) >= sh) continue;
    const int64_t yi = Y >> 8;
    const int32_t fy = static_cast<int32_t>(Y & 255);
    uint8_t* out = destination.pixelAddress(0, i);
    uint8_t* outAlpha = bothPlanes ? destination.alphaAddress(0, i) : nullptr;
    for (int32_t j = 0; j < z.columns; ++j) {
      int64_t X = start == Start::kSourcePixels ? int64_t{startX} * 256 + j * t
                                                : (int64_t{startX} + j) * t;
      if (X < 0 || (X >> 8) >= sw) continue;
      const int64_t xi = X >> 8;
      const int32_t fx = static_cast<int32_t>(X & 255);
      auto interpolate = [&](int c) {
        int32_t p00 = at(xi, yi, c), p10 = at(xi + 1, yi, c);
        int32_t p01 = at(xi, yi + 1, c), p11 = at(xi + 1, yi + 1, c);
        // Mixes across, then down, each in 1/256 steps, hence the 16-bit shift: p00 = 0, p10 = 255
        // at fx = 128 give top = 32640, which with fy = 0 yields 127.
        int32_t top = (p10 - p00) * fx + p00 * 256;
        int32_t bottom = (p11 - p01) * fx + p01 * 256;
        return static_cast<uint8_t>(((bottom - top) * fy + top * 256) >> 16);
      };
      // Alpha is interpolated only when both pictures have planes, and before the colour, so a
      // fully transparent result keeps the old colour.
      if (outAlpha) {
        uint8_t a = interpolate(3);
        outAlpha[j] = a;
        if (a == 0) continue;
      }
      for (int c = 0; c < 3; ++c) out[3 * j + c] = interpolate(c);
    }
  }
  // A destination plane that got no source alpha is set opaque over the whole picture, not only
  // the area drawn.
  if (!z.sourcePlane && z.destinationPlane) fillPlane(destination, 255);
}

// The weight of source column (or row) l of the area x0..x1 that destination position j
// covers at scale s (1/256 steps); start is the start offset in source pixels (first family)
// or destination pixels (second family).
uint64_t areaWeight(Start family, int64_t l, int64_t x0, int64_t x1, int64_t j, int64_t start,
                    int64_t s) {
  // Second family at zoom 50 (s = 128), start 0, j = 0: x0 = 0, x1 = 2, and columns 0, 1, 2 weigh
  // 128, 128 and 256 - 256 = 0, so the pixel averages columns 0 and 1.
  if (l == x0) return family == Start::kSourcePixels ? (s * l) % 256 + s : s;
  if (l == x1) {
    // Both terms measured from the same origin, so a start offset cannot make it wrap.
    int64_t w = family == Start::kSourcePixels ? (j + 1) * 256 - s * (l - start)
                                               : (start + j + 1) * 256 - s * l;
    return static_cast<uint64_t>(std::max<int64_t>(w, 0));
  }
  return static_cast<uint64_t>(s);
}

void zoomAverageAny(Start family, const DibImage& source, DibImage& destination, int32_t startX,
                    int32_t startY, const Setup& z, int32_t percent) {
  const int64_t s = int64_t{percent} * 256 / 100;
  // e is how many further source pixels one destination pixel may reach: 2 at zoom 50, 1 at zoom
  // 100, 0 once s exceeds 256, when each destination pixel reads one source pixel.
  const int64_t e = 256 / s;
  const int64_t sw = source.width(), sh = source.height();
  for (int32_t i = 0; i < z.rows; ++i) {
    int64_t y0 = family == Start::kSourcePixels ? floorDiv(int64_t{i} * 256, s) + startY
                                                : floorDiv((int64_t{startY} + i) * 256, s);
    if (y0 < 0 || y0 >= sh) continue;
    // Clamped to the last row, as x1 is to the last column, so pixels at the far edges average
    // fewer source pixels.
    const int64_t y1 = std::min(y0 + e, sh - 1);
    uint8_t* out = destination.pixelAddress(0, i);
    uint8_t* outAlpha = z.destinationPlane ? destination.alphaAddress(0, i) : nullptr;
    for (int32_t j = 0; j < z.columns; ++j) {
      int64_t x0 = family == Start::kSourcePixels ? floorDiv(int64_t{j} * 256, s) + startX
                                                  : floorDiv((int64_t{startX} + j) * 256, s);
      if (x0 < 0 || x0 >= sw) continue;
      const int64_t x1 = std::min(x0 + e, sw - 1);
      uint64_t sum[4] = {}, total = 0;
      for (int64_t k = y0; k <= y1; ++k) {
        const uint64_t wy = areaWeight(family, k, y0, y1, i, startY, s);
        const uint8_t* in = source.pixelAddress(static_cast<int32_t>(x0), static_cast<int32_t>(k));
        const uint8_t* inAlpha =
            z.sourcePlane ? source.alphaAddress(static_cast<int32_t>(x0), static_cast<int32_t>(k))
                          : nullptr;
        for (int64_t l = x0; l <= x1; ++l, in += 3) {
          const uint64_t w = areaWeight(family, l, x0, x1, j, startX, s) * wy;
          sum[0] += in[0] * w;
          sum[1] += in[1] * w;
          sum[2] += in[2] * w;
          // A source without a plane adds 255 per pixel, so the averaged alpha comes out opaque.
          sum[3] += (inAlpha ? inAlpha[l - x0] : 255) * w;
          total += w;
        }
      }
      // A zero total would divide by zero, so the pixel keeps its old value.
      if (total == 0) continue;
      if (outAlpha) {
        // An average alpha of 0 keeps the old colour.
        outAlpha[j] = static_cast<uint8_t>(sum[3] / total);
        if (outAlpha[j] == 0) continue;
      }
      for (int c = 0; c < 3; ++c) out[3 * j + c] = static_cast<uint8_t>(sum[c] / total);
    }
  }
}

void zoomAny(Start family, const DibImage& source, DibImage& destination, int32_t startX,
             int32_t startY, int32_t columns, int32_t rows, int32_t percent, int32_t zoomType) {
  Setup z;
  if (!prepare(source, destination, columns, rows, percent, z)) return;
  // Type 1 draws as bilinear alongside kZoomBilinear; an unlisted type draws nothing.
  switch (zoomType) {
    case kZoomNearest:
      zoomNearestAny(family, source, destination, startX, startY, z, percent);
      break;
    case kZoomBilinear:
    case 1:
      zoomBilinearAny(family, source, destination, startX, startY, z, percent);
      break;
    case kZoomAverage:
      zoomAverageAny(family, source, destination, startX, startY, z, percent);
      break;
    default:
      break;
  }
}

}  // namespace

// Start offsets count source pixels and are added after scaling.
void zoomBlit(const DibImage& source, DibImage& destination, int32_t startX, int32_t startY,
              int32_t columns, int32_t rows, int32_t percent, int32_t zoomType) {
  zoomAny(Start::kSourcePixels, source, destination, startX, startY, columns, rows, percent,
          zoomType);
}

// Start offsets count destination pixels and are scaled along with the position.
void zoomBlitAlpha(const DibImage& source, DibImage& destination, int32_t startX, int32_t startY,
                   int32_t columns, int32_t rows, int32_t percent, int32_t zoomType) {
  zoomAny(Start::kDestinationPixels, source, destination, startX, startY, columns, rows, percent,
          zoomType);
}

// Averages each pixel over the (2r + 1) by (2r + 1) window around it, clipped to the picture, so
// edge pixels divide by fewer pixels; a negative radius acts as 0. Only the overlap of both
// pictures is written, and alpha is blurred only when both have planes.
void boxBlur(const DibImage& source, DibImage& destination, int32_t radius) {
  if (!usable(source) || !usable(destination)) return;
  const int64_t r = std::max(radius, 0);
  const int32_t w = source.width(), h = source.height();
  const int32_t outW = std::min(w, destination.width()), outH = std::min(h, destination.height());
  const bool sourcePlane = hasPlane(source);
  const bool writeAlpha = sourcePlane && hasPlane(destination);
  const int channels = sourcePlane ? 4 : 3;
  auto value = [&](int32_t x, int32_t y, int c) -> uint64_t {
    return c < 3 ? source.pixelAddress(x, y)[c] : *source.alphaAddress(x, y);
  };

  // Column sums over the window rows, always of the source as it is now: when source and
  // destination are one picture, every pixel written is put into the sums at once, so later
  // windows see it as the blur in place does.
  std::vector<uint64_t> columns(size_t(w) * channels, 0);
  // Adds or removes one source row in the column sums; removal adds the unsigned negation, which
  // wraps back to the right total.
  auto addRow = [&](int32_t y, int sign) {
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        uint64_t v = value(x, y, c);
        columns[size_t(x) * channels + c] += sign > 0 ? v : -v;
      }
    }
  };
  // The first window covers rows 0 to r.
  for (int32_t y = 0; y < std::min<int64_t>(h, r + 1); ++y) addRow(y, 1);

  for (int32_t y = 0; y < h; ++y) {
    // Rows of this window inside the picture: with h = 10 and r = 2, row 0 has 3 and row 5 has 5.
    const int64_t rowsIn = std::min<int64_t>(h, y + r + 1) - std::max<int64_t>(0, y - r);
    uint64_t window[4] = {};
    for (int32_t x = 0; x < std::min<int64_t>(w, r + 1); ++x) {
      for (int c = 0; c < channels; ++c) window[c] += columns[size_t(x) * channels + c];
    }
    for (int32_t x = 0; x < w; ++x) {
      if (x < outW && y < outH) {
        const uint64_t count =
            rowsIn * (std::min<int64_t>(w, x + r + 1) - std::max<int64_t>(0, x - r));
        // When source and destination are one picture, the difference between the values before
        // and after writing moves the new value into the sums; for separate pictures it is zero.
        uint64_t before[4], after[4];
        for (int c = 0; c < channels; ++c) before[c] = value(x, y, c);
        uint8_t* out = destination.pixelAddress(x, y);
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(window[c] / count);
        if (writeAlpha) *destination.alphaAddress(x, y) = static_cast<uint8_t>(window[3] / count);
        for (int c = 0; c < channels; ++c) {
          after[c] = value(x, y, c);
          columns[size_t(x) * channels + c] += after[c] - before[c];
          window[c] += after[c] - before[c];
        }
      }
      // Slide the window one column to the right.
      for (int c = 0; c < channels; ++c) {
        // Dropping column x - r and adding column x + r + 1 leaves the window over x + 1 - r to x
        // + 1 + r for the next pixel.
        if (x - r >= 0) window[c] -= columns[size_t(x - r) * channels + c];
        if (x + r + 1 < w) window[c] += columns[size_t(x + r + 1) * channels + c];
      }
    }
    // Slide the window one row down.
    if (y - r >= 0) addRow(static_cast<int32_t>(y - r), -1);
    if (y + r + 1 < h) addRow(static_cast<int32_t>(y + r + 1), 1);
  }
  if (!sourcePlane && hasPlane(destination)) fillPlane(destination, 255);
}

void downscaleAverage(DibImage& destination, int32_t percent, const DibImage& source, int32_t sx,
                      int32_t sy, int32_t w, int32_t h) {
  // s is destination pixels per source pixel in 1/1024 steps; zoom 50 gives 512 and e = 2.
  if (!usable(source) || !usable(destination) || percent < 1) return;
  const int64_t s = int64_t{percent} * 1024 / 100;
  const int64_t e = 1024 / s;
  const int64_t sw = source.width(), sh = source.height();
  const int32_t columns = std::min(w, destination.width()), rows = std::min(h, destination.height());
  // The source pixels first..last that destination pixel k covers from start: each weighs s but
  // the last, which weighs what is left of the pixel's 1024 (measured from the start offset, so
  // that an offset cannot make it wrap). Empty when last < first.
  struct Span {
    int64_t first, last;
    uint64_t lastWeight, total;
  };
  auto span = [&](int64_t k, int64_t start, int64_t size) {
    Span r;
    // At zoom 50 and start 0, pixel k = 1 spans source 2 to 4 with a last weight of 2048 - 512 * 4
    // = 0, so its total is 1024 and only pixels 2 and 3 count.
    r.first = start + floorDiv(k * 1024, s);
    r.last = std::min(r.first + e, size - 1);
    r.lastWeight = r.last != r.first ? static_cast<uint64_t>(std::max<int64_t>((k + 1) * 1024 - s * (r.last - start), 0))
                                     : static_cast<uint64_t>(s);
    r.total = r.last >= r.first ? static_cast<uint64_t>(s * (r.last - r.first)) + r.lastWeight : 0;
    return r;
  };
  // Column spans do not depend on the row, so they are worked out once.
  std::vector<Span> across(static_cast<size_t>(std::max(columns, 0)));
  for (int32_t k = 0; k < columns; ++k) across[size_t(k)] = span(k, sx, sw);
  // The weights are a product of the row's and the column's: the rows a destination row covers
  // are summed down first (every row but the last weighs s, so their plain sum is kept, at most
  // 1024 / s + 1 bytes of 255 each), then across.
  std::vector<uint16_t> downSums(static_cast<size_t>(sw) * 3);
  for (int32_t i = 0; i < rows; ++i) {
    const Span down = span(i, sy, sh);
    // Rows past the source end give last < first and a zero total, and a negative first lies
    // before the source; both are skipped.
    if (down.first < 0 || down.total == 0) continue;
    std::fill(downSums.begin(), downSums.end(), uint16_t{0});
    for (int64_t row = down.first; row < down.last; ++row) {
      const uint8_t* in = source.pixelAddress(0, static_cast<int32_t>(row));
      for (size_t j = 0; j < downSums.size(); ++j) downSums[j] = static_cast<uint16_t>(downSums[j] + in[j]);
    }
    // The last row alone carries lastWeight, so column() adds it to the plain sum weighted s.
    const uint8_t* lastRow = source.pixelAddress(0, static_cast<int32_t>(down.last));
    auto column = [&](int64_t col, int c) {
      const size_t j = size_t(col) * 3 + size_t(c);
      return static_cast<uint64_t>(s) * downSums[j] + down.lastWeight * lastRow[j];
    };
    uint8_t* out = destination.pixelAddress(0, i);
    for (int32_t k = 0; k < columns; ++k) {
      const Span& a = across[size_t(k)];
      if (a.first < 0) continue;
      const uint64_t total = down.total * a.total;
      if (total == 0) continue;
      for (int c = 0; c < 3; ++c) {
        uint64_t plain = 0;
        for (int64_t col = a.first; col < a.last; ++col) plain += column(col, c);
        // Columns before the last weigh s and the last weighs lastWeight, and the product of both
        // totals normalises: a 2 by 2 block of 255 at zoom 50 gives 512 * 2 * 261120 / (1024 *
        // 1024) = 255.
        out[3 * k + c] = static_cast<uint8_t>((static_cast<uint64_t>(s) * plain + a.lastWeight * column(a.last, c)) / total);
      }
    }
  }
}
