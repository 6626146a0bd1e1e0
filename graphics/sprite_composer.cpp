#include "graphics/sprite_composer.h"

#include <algorithm>
#include <emmintrin.h>

#include "graphics/alpha_surface.h"
#include "graphics/dib_image.h"

namespace {

// Opaque runs shorter than this are not worth noting: cutting them out of the spans below costs
// more than drawing them.
constexpr int32_t kShortestRun = 16;
// Rows with more covered runs than this note no more (drawing more is never wrong).
constexpr size_t kMostRuns = 64;
// Rows without an opaque run after which a plane is scanned only in every such row.
constexpr int32_t kBarrenRows = 8;
// How many rows above the one composed the first lines of each sprite's rows are asked for.
constexpr int32_t kPrefetchRows = 2;

}  // namespace

SpriteComposer::SpriteComposer(DibImage& target, const KTRect& clip, bool mmx) : target_(target), mmx_(mmx) {
  if (!target.bits() || target.bitsPerPixel() != 24) return;
  clip_.left = std::max(clip.left, 0);
  clip_.top = std::max(clip.top, 0);
  clip_.right = std::min(clip.right, target.width());
  clip_.bottom = std::min(clip.bottom, target.height());
  if (clip_.right <= clip_.left || clip_.bottom <= clip_.top) clip_ = KTRect();
  covered_.reserve(kMostRuns);

}

void SpriteComposer::add(const Sprite& sprite) {
  if (!sprite.visible || !sprite.picture || clip_.right <= clip_.left) return;
  // The part of the sprite's rectangle inside the clip, then cut to the picture (its frame
  // index comes from scripts) as drawing a part of the sprite cuts it.
  const KTRect& r = sprite.rect;
  const int32_t partLeft = std::max(r.left, clip_.left), partTop = std::max(r.top, clip_.top);
  const int32_t partRight = std::min(r.right, clip_.right), partBottom = std::min(r.bottom, clip_.bottom);
  if (partRight <= partLeft || partBottom <= partTop) return;
  const int64_t sx = int64_t{partLeft} - r.left + int64_t{sprite.frameWidth()} * sprite.frameIndex;
  const int64_t sy = int64_t{partTop} - r.top;
  const int64_t x0 = std::max<int64_t>(0, -sx);
  const int64_t y0 = std::max<int64_t>(0, -sy);
  const int64_t x1 = std::min<int64_t>(int64_t{partRight} - partLeft, sprite.picture->width() - sx);
  const int64_t y1 = std::min<int64_t>(int64_t{partBottom} - partTop, sprite.picture->height() - sy);
  if (x0 >= x1 || y0 >= y1) return;
  Layer layer{Sprite::Rows(sprite, mmx_),
              static_cast<int32_t>(partLeft + x0),
              static_cast<int32_t>(partTop + y0),
              static_cast<int32_t>(partLeft + x1),
              static_cast<int32_t>(partTop + y1),
              sx - partLeft,
              sy - partTop,
              0};
  if (!layer.rows.drawable()) return;
  if (sprite.picture->bits() == target_.bits()) occlusion_ = false;
  layers_.push_back(layer);
}

void SpriteComposer::composeRow(int32_t y) {
  if (y < clip_.top || y >= clip_.bottom) return;
  const auto count = static_cast<int32_t>(layers_.size());
  int32_t lowest = 0;
  while (lowest < count && (y < layers_[lowest].top || y >= layers_[lowest].bottom)) ++lowest;
  covered_.clear();
  spans_.clear();
  prefetchRow(y - kPrefetchRows);
  for (int32_t i = count - 1; i >= lowest; --i) {
    Layer& layer = layers_[i];
    if (y < layer.top || y >= layer.bottom) continue;
    const size_t first = spans_.size();
    uncovered(i, layer.left, layer.right);
    // The lowest sprite of the row covers nothing that is drawn.
    if (!occlusion_ || i == lowest || spans_.size() == first) continue;
    if (layer.rows.coversAll()) {
      for (size_t k = first; k < spans_.size(); ++k) cover(spans_[k].from, spans_[k].to);
    } else if (layer.rows.coversWhereOpaque() && (layer.barrenRows < kBarrenRows || y % kBarrenRows == 0)) {
      // A plane that showed no opaque run for some rows (a translucent panel) is looked at
      // only now and then, until it shows one again.
      const size_t runs = covered_.size();
      const size_t last = spans_.size();
      for (size_t k = first; k < last; ++k) coverOpaqueRuns(layer, spans_[k].from, spans_[k].to, y);
      layer.barrenRows = covered_.size() == runs ? layer.barrenRows + 1 : 0;
    }
    if (covered_.size() == 1 && covered_[0].from <= clip_.left && covered_[0].to >= clip_.right) break;
  }
  uint8_t* row = target_.pixelAddress(0, y);
  for (size_t k = spans_.size(); k-- > 0;) {
    const LayerSpan& s = spans_[k];
    const Layer& layer = layers_[s.layer];
    layer.rows.draw(row + int64_t{s.from} * 3, static_cast<int32_t>(s.from + layer.toSourceX),
                    static_cast<int32_t>(y + layer.toSourceY), s.to - s.from);
  }
}

void SpriteComposer::prefetchRow(int32_t y) const {
  if (y < clip_.top) return;
  // Each sprite's row starts a new stream of memory that the processor's prefetcher only
  // picks up after its first lines: ask for those lines ahead of time.
  for (const Layer& layer : layers_) {
    if (y < layer.top || y >= layer.bottom) continue;
    const auto sx = static_cast<int32_t>(layer.left + layer.toSourceX);
    const auto sy = static_cast<int32_t>(y + layer.toSourceY);
    const uint8_t* pixels = layer.rows.pictureRow(sx, sy);
    __builtin_prefetch(pixels);
    __builtin_prefetch(pixels + 64);
    if (const uint8_t* plane = layer.rows.planeRow(sx, sy)) __builtin_prefetch(plane);
  }
  __builtin_prefetch(target_.pixelAddress(clip_.left, y));
}

void SpriteComposer::uncovered(int32_t layer, int32_t from, int32_t to) {
  int32_t x = from;
  for (const Span& c : covered_) {
    if (c.to <= x) continue;
    if (c.from >= to) break;
    if (c.from > x) spans_.push_back({layer, x, c.from});
    x = std::max(x, c.to);
    if (x >= to) return;
  }
  if (x < to) spans_.push_back({layer, x, to});
}

void SpriteComposer::cover(int32_t from, int32_t to) {
  // The first run that ends at or after from: it and the ones after it that start at or before
  // to merge with [from, to).
  auto first = std::lower_bound(covered_.begin(), covered_.end(), from,
                                [](const Span& c, int32_t x) { return c.to < x; });
  auto last = first;
  while (last != covered_.end() && last->from <= to) {
    from = std::min(from, last->from);
    to = std::max(to, last->to);
    ++last;
  }
  if (first != last) {
    *first = {from, to};
    covered_.erase(first + 1, last);
  } else if (covered_.size() < kMostRuns) {
    covered_.insert(first, {from, to});
  }
}

void SpriteComposer::coverOpaqueRuns(const Layer& layer, int32_t from, int32_t to, int32_t y) {
  const uint8_t* plane = layer.rows.planeRow(static_cast<int32_t>(from + layer.toSourceX),
                                             static_cast<int32_t>(y + layer.toSourceY));
  const int32_t n = to - from;
  int32_t start = -1;  // of the run in progress
  auto end = [&](int32_t at) {
    if (start >= 0 && at - start >= kShortestRun) cover(from + start, from + at);
    start = -1;
  };
  // Sixteen bytes at a time: a block all 255 or all not continues or ends a run; a mixed one,
  // at a run's edge, is taken byte by byte.
  const __m128i opaque = _mm_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + i));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, opaque)));
    if (bits == 0xFFFF) {
      if (start < 0) start = i;
    } else if (bits == 0) {
      end(i);
    } else {
      for (int32_t b = 0; b < 16; ++b) {
        if (bits >> b & 1) {
          if (start < 0) start = i + b;
        } else {
          end(i + b);
        }
      }
    }
  }
  for (; i < n; ++i) {
    if (plane[i] == 255) {
      if (start < 0) start = i;
    } else {
      end(i);
    }
  }
  end(n);
}
