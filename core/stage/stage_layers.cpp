/*
 * Turns layer descriptions into compositor sprites and reads and writes their blocks of the slot
 * file. A tag edits a layer's fields and marks it dirty. A type's build makes the picture from a
 * file under "CG\", from a "#" colour plane or from bust-up parts, and puts it on key z as a
 * hidden sprite. It then moves and shows the sprite and clears the dirty flag. Each build and load
 * removes the previous sprite first, so a layer never holds two keys. Every file goes through
 * loadPicture, so the owner records each path it loads as seen.
 */
#include "core/stage/stage_layers.h"

#include <algorithm>

#include "core/compositor_control.h"
#include "core/stage/stage_owner.h"
#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/save_stream.h"
#include "graphics/blits.h"
#include "graphics/stage_pictures.h"
#include "graphics/zoom_filters.h"
#include "platform/text/cp932.h"

// compareNoCase returns 0 for texts equal apart from case.
bool sameNoCase(const KTString& a, const char* b) { return platform::cp932::compareNoCase(a.view(), b) == 0; }

namespace {

bool isDefaultAlign(const KTString& align) { return sameNoCase(align, "default"); }

// "CG\" + name + ".*": any extension.
KTString cgPath(const KTString& name) {
  KTString path;
  // For the name "hero" this gives "CG\hero.*".
  path.format("%s%s%s", "CG\\", name.text(), ".*");
  return path;
}

// Only the first character decides.
bool isColourPlane(const KTString& name) { return name.text()[0] == '#'; }

// The value of the hexadecimal digits after "#".
uint32_t colourPlaneValue(const KTString& name) {
  // The "#" is skipped before parsing: "#FF8000" gives 0xFF8000.
  return static_cast<uint32_t>(KTString(name.text() + 1, name.length() - 1).toHex());
}

// 150 gives 100 and -5 gives 0.
int32_t opacityPercent(int32_t percent) { return std::clamp(percent, 0, 100); }

// Places far off the stage wrap at 32 bits, as the system's arithmetic does.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

// ---- Layer ----

Layer::~Layer() = default;

void Layer::attach(StageOwner& owner, CompositorControl& screen, int32_t z) {
  game = &owner;
  compositor = &screen;
  zKey = z;
  // The compositor gets the address of picture, so removeSprite takes the sprite away before it
  // releases the picture.
  screen.addSprite(z, &picture, kNoColourKey, 0, false);
}

void Layer::show() {
  if (compositor && zKey != -1) compositor->showSprite(zKey, false);
}

void Layer::removeSprite() {
  if (compositor && zKey != -1) {
    // The sprite is hidden before it is removed; the key becomes -1 even when there was no
    // compositor.
    compositor->hideSprite(zKey, false);
    compositor->removeSprite(zKey);
  }
  zKey = -1;
  picture.release();
}

void Layer::copyBlockFrom(const Layer& other) {
  // fileName and the bust-up texts are left to the derived copyFrom.
  removeSprite();
  x = other.x;
  y = other.y;
  zoom = other.zoom;
  zoomType = other.zoomType;
  shade = other.shade;
  alpha = other.alpha;
  dirty = 1;
}

void Layer::loadPicture(StageOwner& owner, const KTString& path, AlphaSurface& out) {
  // The path is recorded before loading, with its ".*" extension.
  owner.notePictureSeen(path);
  out.load(path.text());
}

void Layer::shadePicture(StageOwner& owner) {
  // The blur runs in place, with the picture as both source and target.
  if (shade > 0 && GameSettings::shading == 0 && !owner.skippingNow() && picture.bits()) {
    boxBlur(picture, picture, shade);
  }
}

void Layer::save(KTFile& file, int32_t version) const {
  writeInt32(file, x);
  writeInt32(file, y);
  writeInt32(file, zoom);
  writeInt32(file, zoomType);
  writeInt32(file, shade);
  // Version 1 blocks end after shade.
  if (version > 1) writeInt32(file, alpha);
}

void Layer::load(KTFile& file, int32_t version) {
  x = readInt32(file);
  y = readInt32(file);
  zoom = readInt32(file);
  zoomType = readInt32(file);
  shade = readInt32(file);
  alpha = version > 1 ? opacityPercent(readInt32(file)) : 100;
  // The sprite of the state before the load would otherwise stay on the stage with no layer
  // that knows its key.
  removeSprite();
  dirty = 1;
}

// ---- FileLayer, BackgroundLayer, PictureLayer ----

void FileLayer::clear() {
  // Shade, zoom type and opacity are left as they are.
  fileName.clear();
  x = 0;
  y = 0;
  zoom = 100;
  dirty = 1;
}

bool FileLayer::namesFile() const { return !fileName.isEmpty() && !isColourPlane(fileName); }

KTString FileLayer::picturePath() const { return cgPath(fileName); }

void FileLayer::loadFile(StageOwner& owner, int32_t startX, int32_t startY, bool keepAlpha) {
  // A zoomed picture loads into a temporary source that is freed on return.
  if (zoom == 100) {
    loadPicture(owner, picturePath(), picture);
    return;
  }
  AlphaSurface source;
  loadPicture(owner, picturePath(), source);
  zoomLayerPicture(source, picture, startX, startY, zoom, zoomType, keepAlpha);
}

void FileLayer::save(KTFile& file, int32_t version) const {
  writeString(fileName, file);
  Layer::save(file, version);
}

void FileLayer::load(KTFile& file, int32_t version) {
  readString(file, fileName);
  Layer::load(file, version);
}

void FileLayer::copyFrom(const FileLayer& other) {
  copyBlockFrom(other);
  fileName = other.fileName;
}

void BackgroundLayer::build(StageOwner& owner, CompositorControl& screen, int32_t z) {
  // A clean background keeps its sprite untouched.
  if (!dirty) return;
  // The sprite never shows a picture while it is made again.
  removeSprite();
  if (isColourPlane(fileName)) {
    makeColourPlane(picture, colourPlaneValue(fileName));
  } else if (!fileName.isEmpty()) {
    // The start is the negated place: a background at x = -200 is zoomed from source column 200.
    loadFile(owner, -x, -y, false);
    if (picture.bits()) {
      shadePicture(owner);
    } else {
      makeColourPlane(picture, 0);
    }
  } else {
    makeColourPlane(picture, 0);
  }
  attach(owner, screen, z);
  // A zoomed picture is already cut from its start and is not moved.
  if (zoom == 100) screen.moveSpriteTo(z, x, y);
  show();
  dirty = 0;
}

void PictureLayer::setup(int32_t zoomPercent, const KTString& name, int32_t alphaPercent, int32_t layerNumber,
                         int32_t px, int32_t py) {
  // Shade and zoom type are left as they are.
  zoom = zoomPercent;
  fileName = name;
  alpha = alphaPercent;
  number = layerNumber;
  x = px;
  y = py;
  dirty = 1;
}

void PictureLayer::build(StageOwner& owner, CompositorControl& screen, int32_t z) {
  // An empty name leaves the current sprite as it is.
  if (fileName.isEmpty() || !dirty) return;
  removeSprite();
  if (isColourPlane(fileName)) {
    makeColourPlane(picture, colourPlaneValue(fileName));
  } else {
    // Up to natural size the sprite is moved to its place; above it the place is the start.
    const bool enlarged = zoom > 100;
    // With zoom 150 and x = -100 the zoom starts at source column 100; with zoom 80 it starts at 0
    // and the sprite moves to x.
    loadFile(owner, enlarged ? -x : 0, enlarged ? -y : 0, true);
    shadePicture(owner);
  }
  // A picture that failed to load gets no sprite, yet the layer is no longer dirty, so it is not
  // retried until marked again.
  if (picture.bits()) {
    attach(owner, screen, z);
    screen.setSpriteOpacity(z, opacityPercent(alpha));
    if (zoom <= 100) screen.moveSpriteTo(z, x, y);
    show();
  }
  dirty = 0;
}

// ---- BustupLayer ----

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
  // Only a non-"default" align takes the given place.
  if (!isDefaultAlign(newAlign)) {
    x = px;
    y = py;
  }
  active = 1;
  composed = 1;
}

void BustupLayer::change(const KTString& newName, const KTString& newFace, const KTString& newMode, int32_t px,
                         int32_t py) {
  // An unchanged name and face leave dirty alone, so the built picture stays.
  if (name.view() != newName.view() || face.view() != newFace.view()) {
    name = newName;
    face = newFace;
    // A single picture has no body part.
    body.clear();
    dirty = 1;
  }
  x = px;
  y = py;
  mode = newMode;
  composed = 0;
  active = 1;
}

void BustupLayer::clear() {
  name.clear();
  align.clear();
  // The other texts, the place and the picture stay.
  active = 0;
  dirty = 1;
}

void BustupLayer::copyFrom(const BustupLayer& other) {
  copyBlockFrom(other);
  name = other.name;
  body = other.body;
  face = other.face;
  front = other.front;
  // copyBlockFrom has already removed this slot's sprite.
  fifth = other.fifth;
  active = other.active;
  mode = other.mode;
  align = other.align;
  composed = other.composed;
}

bool BustupLayer::shown() const { return sameNoCase(mode, "ON") || sameNoCase(mode, "TRUE"); }

bool BustupLayer::removed() const { return sameNoCase(mode, "OFF") || sameNoCase(mode, "FALSE"); }

KTString BustupLayer::partPath(const KTString& part) const {
  KTString path;
  // Name "hero" and part "b01" give "CG\hero\b01.*".
  path.format("%s%s\\%s%s", "CG\\", name.text(), part.text(), ".*");
  return path;
}

KTString BustupLayer::singlePicturePath() const {
  KTString path;
  // Name "hero" and face "smile" give "CG\hero_smile.*".
  path.format("%s%s_%s%s", "CG\\", name.text(), face.text(), ".*");
  return path;
}

void BustupLayer::markSeen(StageOwner& owner) const {
  // These are the same paths and branches build loads, so the seen record matches a real build.
  if (composed) {
    owner.notePictureSeen(partPath(body));
    if (!face.isEmpty()) owner.notePictureSeen(partPath(face));
    if (!front.isEmpty()) owner.notePictureSeen(partPath(front));
  } else {
    owner.notePictureSeen(singlePicturePath());
    // In single mode the front picture lies directly under "CG\", not in the character's folder.
    if (!front.isEmpty()) owner.notePictureSeen(cgPath(front));
  }
}

void BustupLayer::build(StageOwner& owner, CompositorControl& screen, int32_t z) {
  if (!active || !dirty) return;
  removeSprite();
  int32_t top = y;
  if (composed) {
    AlphaSurface bodyPart, facePart, frontPart;
    loadPicture(owner, partPath(body), bodyPart);
    if (!face.isEmpty()) loadPicture(owner, partPath(face), facePart);
    if (!front.isEmpty()) loadPicture(owner, partPath(front), frontPart);
    // A null part tells composeBustup that there is none.
    const AlphaSurface* facePtr = face.isEmpty() ? nullptr : &facePart;
    const AlphaSurface* frontPtr = front.isEmpty() ? nullptr : &frontPart;
    if (zoom == 100) {
      composeBustup(picture, bodyPart, facePtr, frontPtr);
      shadePicture(owner);
    } else {
      AlphaSurface composition;
      composeBustup(composition, bodyPart, facePtr, frontPtr);
      zoomBustupPicture(composition, picture, y, zoom, zoomType);
      // A zoomed bust-up never starts above the stage: y = -30 gives top 0, and y = 40 gives 40.
      top = std::max(y, 0);
    }
  } else {
    loadPicture(owner, singlePicturePath(), picture);
    if (!front.isEmpty()) {
      AlphaSurface frontPart;
      loadPicture(owner, cgPath(front), frontPart);
      // The front is drawn whole at the top-left, at full opacity.
      blitOnto(frontPart, picture, 0, 0, 0, 0, frontPart.width(), frontPart.height(), kNoColourKey, 100);
    }
    // The picture stands on the bottom edge when y is 0.
    top = wrap(int64_t{y} + kStageHeight - picture.height());
  }
  if (picture.bits()) {
    attach(owner, screen, z);
    // The sprite is centred on x: width 300 at x = 400 puts its left at 250.
    screen.moveSpriteTo(z, wrap(int64_t{x} - picture.width() / 2), top);
    show();
  }
  dirty = 0;
}

void BustupLayer::save(KTFile& file, int32_t version) const {
  // The order of the texts and words must match load.
  for (const KTString* text : {&name, &body, &face, &front, &fifth, &mode, &align}) writeString(*text, file);
  writeInt32(file, composed);
  for (int i = 0; i < 3; ++i) writeInt32(file, 0);
  writeInt32(file, active);
  Layer::save(file, version);
}

void BustupLayer::load(KTFile& file, int32_t version) {
  for (KTString* text : {&name, &body, &face, &front, &fifth, &mode, &align}) readString(file, *text);
  composed = readInt32(file);
  // The three words are read and discarded, keeping the reader in step with save.
  for (int i = 0; i < 3; ++i) readInt32(file);
  active = readInt32(file);
  Layer::load(file, version);
}

BustupLayer* findBustupSlot(std::array<BustupLayer, 5>& slots, const KTString& name) {
  // The first pass takes a matching slot even when it is inactive.
  for (BustupLayer& slot : slots)
    if (slot.name.view() == name.view()) return &slot;
  for (BustupLayer& slot : slots)
    if (!slot.active) return &slot;
  // Null when all five slots are active under other names.
  return nullptr;
}
