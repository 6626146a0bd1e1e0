/*
 * Keeps the stage's bookkeeping: the named places read from the "ALIGN.INI" text, the clearing,
 * saving and restoring of layers, the scroll legs and the SYSTEM and ANIM pictures. The layer
 * blocks are written in a fixed order: background, bust-ups, then picture layers. The paths must
 * be configured and given points before startScrollLegs runs. finishScrollLegs then puts each
 * layer at its last point and frees the path. The overlay and ending surfaces are made on first
 * use and owned here, and detach removes the sprites and timer hook that refer to them.
 */
#include "core/stage/stage.h"

#include <algorithm>
#include <cstdio>

#include "core/compositor_control.h"
#include "foundation/ini_reader.h"
#include "graphics/alpha_surface.h"
#include "graphics/z_keys.h"
#include "platform/text/cp932.h"

namespace {

// Negating a point's offset can leave 32 bits: -(-2147483648) is 2147483648 in 64 bits and wraps
// back to -2147483648.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

bool AlignNameLess::operator()(const KTString& a, const KTString& b) const {
  // Names equal under this collation are one key of the map.
  return platform::cp932::collate(a.view(), b.view()) < 0;
}

Stage::Stage() = default;
Stage::~Stage() = default;

void Stage::parseAlignments(const KTString& text) {
  for (int32_t i = 0; i < 10; ++i) {
    char section[24];
    std::snprintf(section, sizeof section, "ALIGN%d", i);
    KTString x;
    KTString y;
    KTString alignName;
    parseIniText(section, "alignX", x, text);
    parseIniText(section, "alignY", y, text);
    parseIniText(section, "alignname", alignName, text);
    // emplace never replaces a key, so when several sections yield the same name only the first
    // section's offsets stay.
    alignments_.emplace(alignName, AlignOffset{x.toInt(), y.toInt()});
  }
}

const BustupLayer* Stage::findBustup(const KTString& name) const {
  for (const BustupLayer& b : bustups_) {
    // The first slot whose name matches byte for byte wins; case counts here.
    if (b.name.view() == name.view()) return &b;
  }
  return nullptr;
}

void Stage::clear() {
  background_.clear();
  for (BustupLayer& slot : bustups_) slot.clear();
  // Picture layers keep their place, zoom, shade and opacity; only the name goes.
  for (PictureLayer& layer : pictureLayers_) {
    layer.fileName.clear();
    layer.dirty = 1;
  }
}

void Stage::writeLayers(KTFile& file, int32_t version) const {
  // restoreLayers' caller reads in this same order, so the order here is the file format.
  background_.save(file, version);
  for (const BustupLayer& layer : bustups_) layer.save(file, version);
  for (const PictureLayer& layer : pictureLayers_) layer.save(file, version);
}

void Stage::restoreLayers(const BackgroundLayer& background, const std::array<BustupLayer, 5>& bustups,
                          const std::array<PictureLayer, 5>& pictures, int32_t pictureCount) {
  background_.copyFrom(background);
  for (size_t i = 0; i < bustups_.size(); ++i) bustups_[i].copyFrom(bustups[i]);
  // Picture layers from pictureCount on keep their current description.
  for (int32_t i = 0; i < pictureCount; ++i) {
    pictureLayers_[i].copyFrom(pictures[i]);
    pictureLayers_[i].number = i;
  }
}

void Stage::startScrollLegs() {
  scrollDone_ = 0;
  for (ScrollPath& path : scrollPaths_) {
    if (!path.configured()) continue;
    // beginSegment reads shift to scale the sprite's place, so it must be set first: a sprite left
    // at 10 starts at x = 10 << 8 = 2560.
    path.shift = 8;
    path.beginSegment();
    path.doneFlag = &scrollDone_;
  }
}

void Stage::finishScroll(ScrollPath& path) {
  CompositorControl* screen = path.screen;
  if (!screen || path.points.empty()) {
    path.reset();
    return;
  }
  const ScrollPath::Point& last = path.points.back();
  const int32_t x = wrap(-int64_t{last.x});
  const int32_t y = wrap(-int64_t{last.y});
  // The point is a scroll offset, so the sprite goes to its negation; a last point of (120, 40)
  // puts it at (-120, -40).
  screen->moveSpriteTo(path.zKey, x, y);
  // The place is also recorded on the layer, so a later build or save keeps it; a layer number
  // outside 0..4 only moves the path's sprite.
  if (path.layerNumber >= 0 && path.layerNumber < static_cast<int32_t>(pictureLayers_.size())) {
    PictureLayer& layer = pictureLayers_[static_cast<size_t>(path.layerNumber)];
    layer.x = x;
    layer.y = y;
    if (layer.compositor && layer.zKey != -1) layer.compositor->moveSpriteTo(layer.zKey, x, y);
  }
  path.reset();
}

void Stage::finishScrollLegs() {
  for (ScrollPath& path : scrollPaths_) {
    if (path.configured()) finishScroll(path);
  }
}

// Assigning frees the previous frame.
void Stage::keepAnimFrame(std::unique_ptr<AlphaSurface> frame) { animFrame_ = std::move(frame); }

AlphaSurface& Stage::overlayPicture(size_t i) {
  if (!overlayPictures_[i]) overlayPictures_[i] = std::make_unique<AlphaSurface>();
  return *overlayPictures_[i];
}

AlphaSurface& Stage::endingPicture(size_t i) {
  if (!endingPictures_[i]) endingPictures_[i] = std::make_unique<AlphaSurface>();
  return *endingPictures_[i];
}

// The surfaces are released but not destroyed, so references handed out by overlayPicture stay
// valid.
void Stage::releaseOverlayPictures() {
  for (auto& picture : overlayPictures_) {
    if (picture) picture->release();
  }
}

void Stage::detach(CompositorControl& screen) {
  // Only a configured first path clears the scroll timer slot.
  if (scrollPaths_[0].configured()) screen.clearTimerCallback(kScrollTimerSlot);
  if (std::any_of(overlayPictures_.begin(), overlayPictures_.end(), [](const auto& p) { return p != nullptr; })) {
    // The system picture sprites go only when at least one overlay picture was ever made.
    for (int32_t z : zkey::kSystemPictures) screen.removeSprite(z);
  }
  for (size_t i = 0; i < endingPictures_.size(); ++i) {
    // Ending picture i is shown on key kFirstEndingRoll + i.
    if (endingPictures_[i]) screen.removeSprite(zkey::kFirstEndingRoll + static_cast<int32_t>(i));
  }
}
