/*
 * Builds button pictures that hold their looks as equal-width frames side by side, showing one
 * frame at a time. splitNames cuts a ';' list, and loadSideBySide lays the loaded pictures onto
 * one strip. placeFrame sizes the widget to one frame, so create must set frames before calling
 * it. ThumbnailButton draws its hovered and disabled cells at run time, and StaticImageWidget
 * disables itself on attach.
 */
#include "ui/image_widget.h"

#include <algorithm>
#include <cstring>

#include "graphics/blits.h"
#include "graphics/screen_compositor.h"

namespace {

constexpr int32_t kNormalFrame = 0;
constexpr int32_t kHoveredFrame = 1;
constexpr int32_t kPressedFrame = 2;
constexpr int32_t kDisabledFrame = 3;
// The width of the border ring left around the picture in a thumbnail's hovered cell.
constexpr int32_t kBorder = 3;

// A black 24-bit picture of w x h, with a cleared alpha plane when asked.
void blankPicture(AlphaSurface& picture, int32_t w, int32_t h, bool withPlane) {
  picture.create(w, h, 24);
  if (withPlane) picture.alphaPlane().create(w, h, 8);
}

// Loads the names side by side on a black picture of slots (0: as many as loaded) frames of
// the first picture's size; returns the number loaded (a name that gives no picture is skipped).
int32_t loadSideBySide(AlphaSurface& picture, const KTString* names, int32_t count, int32_t slots) {
  AlphaSurface pieces[ImageWidget::kMaxNames];
  int32_t loaded = 0;
  for (int32_t i = 0; i < count && i < ImageWidget::kMaxNames; ++i) {
    pieces[loaded].load(names[i].text());
    // A failed load leaves loaded unchanged, so the next name loads over it and the loaded
    // pictures stay packed from index 0.
    if (pieces[loaded].width() > 0) ++loaded;
  }
  if (loaded == 0) {
    picture.release();
    return 0;
  }
  // Every frame takes the first loaded picture's size, and a larger picture that follows is cut to
  // it.
  const int32_t w = pieces[0].width();
  const int32_t h = pieces[0].height();
  blankPicture(picture, (slots ? slots : loaded) * w, h, pieces[0].hasAlpha());
  for (int32_t i = 0; i < loaded; ++i) blitOnto(pieces[i], picture, i * w, 0, 0, 0, w, h, -2, 100);
  return loaded;
}

}  // namespace

int32_t splitNames(const char* names, KTString* out, int32_t max) {
  int32_t n = 0;
  const char* p = names ? names : "";
  // ";" is never a trail byte, so the list splits by bytes.
  while (n < max) {
    const char* end = std::strchr(p, ';');
    const auto len = static_cast<int32_t>(end ? end - p : static_cast<ptrdiff_t>(std::strlen(p)));
    // Empty items are skipped: "a;;b;" gives 2 names, and a null list gives 0.
    if (len > 0) out[n++].assign(p, len);
    if (!end) break;
    p = end + 1;
  }
  return n;
}

// ---- ImageWidget

void ImageWidget::placeFrame(int32_t x, int32_t y) {
  // At least one frame, so nothing divides by zero; for example, a 300-pixel picture of 3 frames
  // gives a widget 100 pixels wide.
  const int32_t frames = std::max(sprite_.frames, 1);
  rect_ = KTRect(x, y, sprite_.picture.width() / frames, sprite_.picture.height());
}

void ImageWidget::create(const char* names, int32_t x, int32_t y) {
  // A single picture is read as three frames: normal, hovered and pressed.
  sprite_.frames = 3;
  if (names && std::strchr(names, ';')) {
    KTString list[kMaxNames];
    const int32_t count = splitNames(names, list, kMaxNames);
    sprite_.frames = std::max(loadSideBySide(sprite_.picture, list, count, 0), 1);
  } else {
    sprite_.picture.load(names ? names : "");
  }
  placeFrame(x, y);
}

void ImageWidget::attach(WidgetHost* group, int32_t id, bool owned) {
  PictureWidget::attach(group, id, owned);
  // Only a strip of four or more frames has a disabled frame; with fewer, a disabled widget keeps
  // its frame.
  if (!enabled_ && sprite_.frames >= 4) sprite_.setFrame(kDisabledFrame);
}

int32_t ImageWidget::hover() {
  if (enabled_) sprite_.setFrame(kHoveredFrame);
  return 1;
}

int32_t ImageWidget::unhover() {
  if (enabled_) sprite_.setFrame(kNormalFrame);
  return 1;
}

int32_t ImageWidget::press() {
  if (!enabled_) return 0;
  sprite_.pressLook(kPressedFrame, kHoveredFrame);
  return 1;
}

// ---- ThumbnailButton

void ThumbnailButton::create(const char* names, int32_t x, int32_t y) {
  sprite_.frames = 1;
  if (names && std::strchr(names, ';')) {
    const int32_t kept = splitNames(names, names_, 2);
    // frames is 3 only when two names were kept; otherwise it is 2.
    sprite_.frames = 1 + std::max(kept, 1);
    normal_.load(kept > 0 ? names_[0].text() : "");
    blankPicture(sprite_.picture, sprite_.frames * kCellW, kCellH, false);
    // Only cell 0 is filled here; cell 1 is drawn on hover and cell 2 on a disabled attach.
    copyPixels(normal_, 0, 0, sprite_.picture, 0, 0, kCellW, kCellH);
  } else {
    sprite_.picture.load(names ? names : "");
  }
  placeFrame(x, y);
}

void ThumbnailButton::attach(WidgetHost* group, int32_t id, bool owned) {
  ImageWidget::attach(group, id, owned);
  if (!enabled_ && sprite_.frames == 3) {
    disabled_.load(names_[1].text());
    copyPixels(disabled_, 0, 0, sprite_.picture, 2 * kCellW, 0, kCellW, kCellH);
    sprite_.setFrame(2);
  }
}

int32_t ThumbnailButton::hover() {
  if (enabled_ && screen()) {
    const KTRect frame(kCellW, 0, 2 * kCellW, kCellH);
    // Redrawn on each hover: the cell is filled with kBorderColour, then the normal picture is
    // copied inset by kBorder and cut so that the ring shows on every side.
    sprite_.picture.fill(&frame, kBorderColour);
    const int32_t w = std::min(normal_.width() - 2 * kBorder, kCellW - 2 * kBorder);
    const int32_t h = std::min(normal_.height() - 2 * kBorder, kCellH - 2 * kBorder);
    copyPixels(normal_, kBorder, kBorder, sprite_.picture, kCellW + kBorder, kBorder, w, h);
    sprite_.setFrame(kHoveredFrame);
  }
  return 1;
}

int32_t ThumbnailButton::press() {
  if (!enabled_) return 0;
  sprite_.pressLook(-1, -1);
  return 1;
}

// ---- StaticImageWidget

void StaticImageWidget::create(const char* names, int32_t x, int32_t y) {
  sprite_.frames = 1;
  if (names && std::strchr(names, ';')) {
    KTString list[2];
    const int32_t count = splitNames(names, list, 2);
    // Always two slots, so a single loaded name leaves the second frame black.
    loadSideBySide(sprite_.picture, list, count, 2);
    sprite_.frames = 2;
  } else {
    sprite_.picture.load(names ? names : "");
  }
  placeFrame(x, y);
}

void StaticImageWidget::attach(WidgetHost* group, int32_t id, bool owned) {
  ImageWidget::attach(group, id, owned);
  // enabled_ is read before disable(), so a widget that was enabled shows frame 0, yet each one
  // ends up disabled.
  sprite_.setFrame(enabled_ ? 0 : 1);
  disable();
}

// All three return 0, so the widget never reacts to the pointer.
int32_t StaticImageWidget::press() { return 0; }
int32_t StaticImageWidget::hover() { return 0; }
int32_t StaticImageWidget::unhover() { return 0; }
