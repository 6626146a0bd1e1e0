// The picture buttons: ImageWidget (frames normal, hovered, pressed and disabled side by side),
// ThumbnailButton (a save thumbnail in cells of 90 x 68, framed when hovered) and
// StaticImageWidget (a fixed picture that is never selectable).
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "ui/picture_widget.h"

class ImageWidget : public PictureWidget {
 public:
  static constexpr int32_t kMaxNames = 4;

  ImageWidget() : PictureWidget(3) {}

  // A list "a;b;c;d" loads up to four pictures side by side, one frame each; a single name is
  // a strip of three frames. The rectangle is one frame at (x, y).
  void create(const char* names, int32_t x, int32_t y);

  int32_t press() override;
  int32_t hover() override;
  int32_t unhover() override;
  // Shows the disabled frame at once when disabled with four frames.
  void attach(WidgetHost* group, int32_t id, bool owned) override;

 protected:
  // Sets the rectangle to one frame of the picture at (x, y).
  void placeFrame(int32_t x, int32_t y);
};

class ThumbnailButton : public ImageWidget {
 public:
  static constexpr int32_t kCellW = 90;
  static constexpr int32_t kCellH = 68;
  static constexpr uint32_t kBorderColour = 0xFF7800;

  // One name: that picture whole, one frame. "a;b": cells of the normal picture a, the hovered
  // look, and the disabled picture b (loaded at attach); further names are ignored.
  void create(const char* names, int32_t x, int32_t y);

  int32_t press() override;
  int32_t hover() override;
  void attach(WidgetHost* group, int32_t id, bool owned) override;

  AlphaSurface& normalPicture() { return normal_; }

 private:
  AlphaSurface normal_;
  AlphaSurface disabled_;
  KTString names_[2];
};

class StaticImageWidget : public ImageWidget {
 public:
  // One name: that picture, one frame; "a;b": both side by side, two frames.
  void create(const char* names, int32_t x, int32_t y);

  int32_t press() override;
  int32_t hover() override;
  int32_t unhover() override;
  // Shows frame 1 when disabled, and always ends disabled.
  void attach(WidgetHost* group, int32_t id, bool owned) override;
};

// The names of a ";" list, at most max of them.
int32_t splitNames(const char* names, KTString* out, int32_t max);
