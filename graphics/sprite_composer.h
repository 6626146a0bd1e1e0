// SpriteComposer: draws sprites, lowest z first, over a rectangle of a 24-bit picture one row at
// a time, leaving out what an opaque sprite above would overwrite anyway. In each row the
// sprites are first walked from the top down, noting what each opaque one replaces (all of an
// opaque picture without plane or key at full opacity; the runs of a plane that are 255 at full
// opacity), and cutting that out of the spans of the sprites below; then the spans are drawn
// from the bottom up. A pixel that is still drawn gets the same kernel over the same pixel below
// as when every sprite is drawn whole, so the result is the same byte for byte, and the caller
// can copy each finished row on while it is still in the cache.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kt_rect.h"
#include "graphics/sprite.h"

class DibImage;

class SpriteComposer {
 public:
  // target must be a 24-bit picture with bits; clip is cut to it. mmx picks the kernels' form.
  SpriteComposer(DibImage& target, const KTRect& clip, bool mmx);

  // Puts sprite above those added before. Hidden sprites, those without a drawable picture and
  // those outside the clip draw nothing.
  void add(const Sprite& sprite);
  // The clip, cut to the target; empty when the target cannot be drawn into.
  const KTRect& clip() const { return clip_; }
  // Draws row y (inside the clip) of every sprite, lowest first. Rows go fastest from the
  // bottom up: each asks the memory for the sprites' lines of the row two above it.
  void composeRow(int32_t y);

 private:
  struct Layer {
    Sprite::Rows rows;
    // The target area the sprite draws, and the picture's offset from it.
    int32_t left, top, right, bottom;
    int64_t toSourceX, toSourceY;
    // Rows in a row whose plane showed no opaque run.
    int32_t barrenRows;
  };
  struct Span {
    int32_t from, to;
  };
  struct LayerSpan {
    int32_t layer, from, to;
  };
  void prefetchRow(int32_t y) const;
  // Pushes the parts of [from, to) that nothing above covers onto spans_.
  void uncovered(int32_t layer, int32_t from, int32_t to);
  // Adds [from, to) to what is covered.
  void cover(int32_t from, int32_t to);
  // Adds the runs of [from, to) where the layer's plane is 255 in row y.
  void coverOpaqueRuns(const Layer& layer, int32_t from, int32_t to, int32_t y);

  DibImage& target_;
  KTRect clip_;
  bool mmx_;
  // A sprite that shows the target itself reads pixels the sprites below draw: nothing is
  // left out then.
  bool occlusion_ = true;
  std::vector<Layer> layers_;
  // Per row: the covered runs, sorted and apart, and the spans to draw, top first.
  std::vector<Span> covered_;
  std::vector<LayerSpan> spans_;
};
