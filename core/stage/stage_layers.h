// The stage: the background, the five picture layers and the five bust-up slots. Each layer is
// a description that the stage tags write (file name, place, zoom, shade, opacity) plus the
// picture built from it and the compositor sprite that shows it. Tags only stage: they change a
// description and mark it dirty; the scene commit builds the dirty layers. The layers also write
// and read their blocks of the slot file.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_string.h"
#include "graphics/alpha_surface.h"

class CompositorControl;
class KTFile;
class StageOwner;

// The keywords of the stage tags (modes, align names, effects) are compared without regard to case.
bool sameNoCase(const KTString& a, const char* b);

class Layer {
 public:
  Layer() = default;
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // The block of the slot file: x, y, zoom, zoom type, shade, and from version 2 on the
  // opacity. Loading gives opacity 100 to older blocks, holds it to 0..100, removes the sprite
  // the layer had and leaves the layer dirty, so the next commit builds it anew.
  virtual void save(KTFile& file, int32_t version) const;
  virtual void load(KTFile& file, int32_t version);

  // Puts the picture on key z as a hidden sprite without colour key.
  void attach(StageOwner& owner, CompositorControl& screen, int32_t z);
  // Shows the sprite without drawing.
  void show();
  // Hides and removes the sprite and releases the picture; key -1. A layer without a sprite
  // removes nothing (key -1 never reaches the compositor, where it would mean every sprite).
  void removeSprite();

  // Set by attach.
  CompositorControl* compositor = nullptr;
  StageOwner* game = nullptr;

  int32_t zKey = -1;  // key of the layer's sprite; -1 none
  AlphaSurface picture;
  int32_t x = 0;
  int32_t y = 0;
  int32_t zoom = 100;     // percent
  int32_t zoomType = 0;   // -1, 0, 1 or 2
  int32_t shade = 0;      // box-blur radius; 0 or less none
  int32_t alpha = 100;    // opacity percent of the sprite
  int32_t dirty = 1;      // to be built at the next commit

 protected:
  // Takes the other layer's layer block fields (place, zoom, shade, opacity) and marks the
  // layer dirty; its own sprite goes, as at a load.
  void copyBlockFrom(const Layer& other);
  // Records the file as seen under the name it is loaded by, then loads it into out.
  void loadPicture(StageOwner& owner, const KTString& path, AlphaSurface& out);
  // The blur of a file's picture: only with a shade, the setting shading off and no skipping.
  void shadePicture(StageOwner& owner);
};

// A layer that shows one picture file (under "CG\") or, for a name "#RRGGBB", a colour plane.
class FileLayer : public Layer {
 public:
  // Empties the name with x = y = 0 and zoom 100; dirty.
  void clear();
  // Whether the layer shows a file: its name is neither empty nor a colour plane.
  bool namesFile() const;
  // The file the layer loads: "CG\" + name + ".*" (any extension).
  KTString picturePath() const;

  // The file name, then the layer block.
  void save(KTFile& file, int32_t version) const override;
  void load(KTFile& file, int32_t version) override;
  // Takes the other layer's description as load would have read it; this layer's sprite goes,
  // it is rebuilt at the next commit.
  void copyFrom(const FileLayer& other);

  KTString fileName;

 protected:
  // Loads the file into the picture: at natural size, or zoomed from (startX, startY) in source
  // pixels and cut to the stage, keeping the file's alpha plane when keepAlpha is set.
  void loadFile(StageOwner& owner, int32_t startX, int32_t startY, bool keepAlpha);
};

class BackgroundLayer : public FileLayer {
 public:
  // Builds a dirty background on key z. It always covers the stage: a picture that cannot be
  // loaded, a zoom below 1 or an empty name give black.
  void build(StageOwner& owner, CompositorControl& screen, int32_t z);
};

class PictureLayer : public FileLayer {
 public:
  // Stores the description and marks the layer dirty.
  void setup(int32_t zoom, const KTString& name, int32_t alpha, int32_t number, int32_t x, int32_t y);
  // Builds a dirty layer with a name on key z; a picture that cannot be loaded shows nothing.
  void build(StageOwner& owner, CompositorControl& screen, int32_t z);

  int32_t number = 0;  // chooses the z key at the commit; 4 and above are never shown
};

class BustupLayer : public Layer {
 public:
  // The full form: a character composed from parts in its folder. x and y are kept when the
  // align name is "default".
  void setup(const KTString& name, const KTString& body, const KTString& face, const KTString& front,
             const KTString& mode, const KTString& align, int32_t x, int32_t y);
  // A single picture of name and face; when both are unchanged only the place and the mode
  // change and the built picture stays.
  void change(const KTString& name, const KTString& face, const KTString& mode, int32_t x, int32_t y);
  // Empties name and align; inactive and dirty.
  void clear();
  // Takes the other slot's description; this slot's sprite goes, it is rebuilt at the next
  // commit. The picture is not copied.
  void copyFrom(const BustupLayer& other);
  // Builds an active, dirty slot on key z; parts that cannot be loaded show nothing.
  void build(StageOwner& owner, CompositorControl& screen, int32_t z);
  // Records as seen every file the build would load, without loading them.
  void markSeen(StageOwner& owner) const;

  // Mode "ON" or "TRUE" (any case): built and shown at the commit.
  bool shown() const;
  // Mode "OFF" or "FALSE" (any case): removed at the commit.
  bool removed() const;

  // The seven texts, composed, three words written as 0, active, then the layer block.
  void save(KTFile& file, int32_t version) const override;
  void load(KTFile& file, int32_t version) override;

  KTString name;   // the character; the folder of its parts under "CG\"
  KTString body;
  KTString face;
  KTString front;  // drawn over the others
  KTString fifth;  // saved and restored, never set otherwise
  int32_t active = 0;
  // "ON"/"TRUE" build and show the slot, "OFF"/"FALSE" remove it at the next commit; any other
  // value leaves it as it is.
  KTString mode;
  KTString align;  // "default" keeps the current place
  int32_t composed = 0;  // 1 composed from parts, 0 one picture named after name and face

 private:
  KTString partPath(const KTString& part) const;
  KTString singlePicturePath() const;
};

// The five bust-up slots: a slot is found by its name, else the first inactive one.
BustupLayer* findBustupSlot(std::array<BustupLayer, 5>& slots, const KTString& name);
