// The stage the engine stages and shows: the background, the five picture layers, the five
// bust-up slots, the named places of "ALIGN.INI", the five scroll paths, the last frame of an
// ANIM tag and the pictures of the SYSTEM tag's overlay and ending. The tags change it on the
// engine thread; only a background scroll's path is also driven by the compositor's timer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "core/stage/scroll_path.h"
#include "core/stage/stage_layers.h"
#include "foundation/kt_string.h"

class AlphaSurface;
class CompositorControl;

struct AlignOffset {
  int32_t x = 0;
  int32_t y = 0;
};

// Orders the named places as the system's string comparison orders names.
struct AlignNameLess {
  bool operator()(const KTString& a, const KTString& b) const;
};

class Stage {
 public:
  // The compositor's timer slots of a background scroll and of the wave or the shake.
  static constexpr int32_t kScrollTimerSlot = 3;
  static constexpr int32_t kEffectTimerSlot = 4;

  Stage();
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  BackgroundLayer& background() { return background_; }
  std::array<PictureLayer, 5>& pictureLayers() { return pictureLayers_; }
  std::array<BustupLayer, 5>& bustups() { return bustups_; }
  std::array<ScrollPath, 5>& scrollPaths() { return scrollPaths_; }
  std::map<KTString, AlignOffset, AlignNameLess>& alignments() { return alignments_; }

  // The sections "ALIGN0" to "ALIGN9" of the text of "ALIGN.INI"; a name already there keeps
  // its first place.
  void parseAlignments(const KTString& text);
  // The offset of a named place; an unknown name gives 0, 0 and is kept so.
  AlignOffset alignment(const KTString& name) { return alignments_[name]; }

  // The bust-up slot that shows the character; null when none does.
  const BustupLayer* findBustup(const KTString& name) const;

  // Empties the background, the bust-up slots and the names of the picture layers; all dirty.
  void clear();

  // The layers' blocks of the slot file: the background, the bust-ups, the picture layers.
  void writeLayers(KTFile& file, int32_t version) const;
  // Takes the layers of a slot file as read; the first pictureCount picture layers are replaced
  // and numbered after their places (the block does not hold the number).
  void restoreLayers(const BackgroundLayer& background, const std::array<BustupLayer, 5>& bustups,
                     const std::array<PictureLayer, 5>& pictures, int32_t pictureCount);

  // Every configured path: running with a common done flag, at the start of its first segment.
  void startScrollLegs();
  // Puts the path's layer at its last point, records the place and frees the path.
  void finishScroll(ScrollPath& path);
  // finishScroll of every configured path.
  void finishScrollLegs();

  // The frame an ANIM tag shows, kept while the compositor's sprite points at it.
  void keepAnimFrame(std::unique_ptr<AlphaSurface> frame);
  // The overlay's pictures (sprites 42, 41, 43), and the roll picture (sprite 200) with the four
  // picture slots of the ending (sprites 201 to 204); each made when first used, and held here
  // so that sprites left by an exit or a load never point at freed pictures.
  AlphaSurface& overlayPicture(size_t i);
  AlphaSurface& endingPicture(size_t i);
  // Releases the overlay's pictures that were made.
  void releaseOverlayPictures();
  // Stops a background scroll and removes the sprites that show the SYSTEM tag's pictures:
  // neither may reach the stage once it is gone.
  void detach(CompositorControl& screen);

 private:
  BackgroundLayer background_;
  std::array<PictureLayer, 5> pictureLayers_;
  std::array<BustupLayer, 5> bustups_;
  std::array<ScrollPath, 5> scrollPaths_;
  std::map<KTString, AlignOffset, AlignNameLess> alignments_;
  // The done flag the paths of a scroll of several legs share.
  int32_t scrollDone_ = 0;
  std::unique_ptr<AlphaSurface> animFrame_;
  std::array<std::unique_ptr<AlphaSurface>, 3> overlayPictures_;
  std::array<std::unique_ptr<AlphaSurface>, 5> endingPictures_;
};
