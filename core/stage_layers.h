// The stage descriptions that the stage tags write: the background, the five picture layers
// and the five bust-up slots. Tags only stage: they change a description and mark it dirty;
// the scene commit builds the dirty layers into pictures and sprites.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_string.h"

class Layer {
 public:
  Layer() = default;
  virtual ~Layer();

  int32_t zKey = -1;  // key of the layer's sprite; -1 none
  int32_t x = 0;
  int32_t y = 0;
  int32_t zoom = 100;     // percent
  int32_t zoomType = 0;   // -1, 0, 1 or 2
  int32_t shade = 0;      // box-blur radius, 0 none
  int32_t alpha = 100;    // opacity percent of the sprite
  int32_t dirty = 1;      // to be built at the next commit
};

class BackgroundLayer : public Layer {
 public:
  // "#" and six hexadecimal digits name a colour plane, anything else a picture under "CG\".
  KTString fileName;
};

class PictureLayer : public Layer {
 public:
  // Stores the description and marks the layer dirty.
  void setup(int32_t zoom, const KTString& name, int32_t alpha, int32_t number, int32_t x, int32_t y);

  KTString fileName;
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

  KTString name;   // the character; the folder of its parts under "CG\"
  KTString body;
  KTString face;
  KTString front;  // drawn over the others
  KTString fifth;  // saved and restored, never set otherwise
  int32_t active = 0;
  // "ON"/"TRUE" build and show the slot, "OFF"/"FALSE" remove it at the next commit.
  KTString mode;
  KTString align;  // "default" keeps the current place
  int32_t composed = 0;  // 1 composed from parts, 0 one picture named after name and face
  std::array<int32_t, 3> further{};
};

// The five bust-up slots: a slot is found by its name, else the first inactive one.
BustupLayer* findBustupSlot(std::array<BustupLayer, 5>& slots, const KTString& name);
