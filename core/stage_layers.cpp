#include "core/stage_layers.h"

#include "platform/text/cp932.h"

namespace {

bool isDefaultAlign(const KTString& align) { return platform::cp932::compareNoCase(align.view(), "default") == 0; }

}  // namespace

Layer::~Layer() = default;

void PictureLayer::setup(int32_t zoomPercent, const KTString& name, int32_t alphaPercent, int32_t layerNumber,
                         int32_t px, int32_t py) {
  zoom = zoomPercent;
  fileName = name;
  alpha = alphaPercent;
  number = layerNumber;
  x = px;
  y = py;
  dirty = 1;
}

void BustupLayer::setup(const KTString& newName, const KTString& newBody, const KTString& newFace,
                        const KTString& newFront, const KTString& newMode, const KTString& newAlign, int32_t px,
                        int32_t py) {
  name = newName;
  body = newBody;
  face = newFace;
  front = newFront;
  mode = newMode;
  align = newAlign;
  dirty = 1;
  if (!isDefaultAlign(newAlign)) {
    x = px;
    y = py;
  }
  active = 1;
  composed = 1;
}

void BustupLayer::change(const KTString& newName, const KTString& newFace, const KTString& newMode, int32_t px,
                         int32_t py) {
  if (name.view() != newName.view() || face.view() != newFace.view()) {
    name = newName;
    face = newFace;
    body.clear();
    dirty = 1;
  }
  x = px;
  y = py;
  mode = newMode;
  composed = 0;
  active = 1;
}

BustupLayer* findBustupSlot(std::array<BustupLayer, 5>& slots, const KTString& name) {
  for (BustupLayer& slot : slots)
    if (slot.name.view() == name.view()) return &slot;
  for (BustupLayer& slot : slots)
    if (!slot.active) return &slot;
  return nullptr;
}
