// MessageWindow: a text box with a frame behind it on a compositor layer of its own, either a
// frame picture file or a plain 8-bit plane shown at the user's background transparency. It
// places the text area inside the frame by two margins, installs the line-breaking sets, shows
// and hides frame, text and links together (optionally with the engine's fade), and writes and
// reads its block of the slot file. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "graphics/alpha_surface.h"
#include "ui/text_box.h"
#include "ui/text_box_owner.h"

class KTFile;
class ScreenCompositor;
struct TextBoxStyle;

// What a message window asks of the engine beyond what its text needs.
class MessageWindowOwner : public TextBoxOwner {
 public:
  // The show and hide effect: steps levels of the screen's stripes over time ms (0: 25 ms a
  // level); a click ends it.
  virtual void fadeScreen(int32_t steps, int32_t time) = 0;
};

class MessageWindow : public TextBox {
 public:
  static constexpr int32_t kDefaultTransparency = 50;
  static constexpr int32_t kFadeSteps = 16;

  MessageWindow();
  ~MessageWindow() override;

  // Builds the window, hidden: the frame (frameName's picture, else an 8-bit plane of
  // frameWidth x frameHeight, or of w x h when both are 0) at (x, y), the text area inside the
  // margins, white text paced at the text speed. frameName may be null.
  void setup(ScreenCompositor* compositor, MessageWindowOwner* owner, int32_t textLayer, int32_t frameLayer,
             int32_t x, int32_t y, int32_t w, int32_t h, int32_t marginX, int32_t marginY, const char* frameName,
             int32_t frameWidth, int32_t frameHeight, int32_t transparency);
  // The main message window's setup from a box layout: layers 59 and 60, the layout's box,
  // margins and frame picture, frame size 0 x 0, transparency 50.
  void setupFromStyle(ScreenCompositor* compositor, MessageWindowOwner* owner, const TextBoxStyle& style);
  // Replaces the frame picture by file's (null or empty: the plane); keeps it shown when the
  // window is visible.
  void rebuildFrame(const char* file);
  // Hides the links, takes both sprites off the compositor and releases the frame picture.
  void releasePlanes();

  // Nothing when already visible (hidden); withEffect fades through the owner, or redraws
  // without one.
  void show(bool withEffect) override;
  void hide(bool withEffect) override;

  // The text box's block, then the frame name, geometry and layers.
  void save(KTFile& file, int32_t version);
  // The block as read, apart from any window: the text box's part, the frame name, then x, y,
  // w, h, the margins, the frame height and width and the two layers.
  struct SavedWindow {
    SavedBlock text;
    KTString frameName;
    int32_t values[10] = {};
  };
  // Damage raises KTErrorException.
  static SavedWindow readBlock(KTFile& file, int32_t version);
  // Rebuilds the window from a block on the compositor and owner it was set up with, hidden,
  // its text where the block's rectangle puts it.
  void applyBlock(SavedWindow&& block);
  // The whole block is read first: a damaged one raises KTErrorException and leaves the window.
  void load(KTFile& file, int32_t version) { applyBlock(readBlock(file, version)); }

  bool visible() const { return visible_ != 0; }
  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  int32_t width() const { return w_; }
  int32_t height() const { return h_; }
  int32_t marginX() const { return marginX_; }
  int32_t marginY() const { return marginY_; }
  int32_t frameLayer() const { return frameLayer_; }
  // The compositor the window was set up on; null before.
  ScreenCompositor* windowCompositor() const { return windowCompositor_; }
  int32_t windowTextLayer() const { return textLayer_; }
  int32_t transparency() const { return transparency_; }
  const KTString& frameName() const { return frameName_; }
  AlphaSurface& framePicture() { return frame_; }

 private:
  // Fills the frame picture from file, or makes the plane of planeW x planeH.
  void makeFrame(const char* file, int32_t planeW, int32_t planeH);
  // Takes the frame and text sprites off the compositor and hides the links; the pictures stay.
  void removeSprites();
  // Puts the frame on its layer, hidden, at its opacity and place.
  void placeFrame(int32_t opacity);
  // The text part: init inside the margins, white, its sprite placed, hidden.
  void placeText();
  void finishSetup();
  void setVisible(bool on, bool withEffect);

  AlphaSurface frame_;
  // frame_ is a plane made by makeFrame without a file, and nothing has drawn on it since.
  bool frameBlank_ = false;
  int32_t frameLayer_ = 0;
  int32_t textLayer_ = 0;
  ScreenCompositor* windowCompositor_ = nullptr;
  MessageWindowOwner* windowOwner_ = nullptr;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t w_ = 0;
  int32_t h_ = 0;
  int32_t marginX_ = 0;
  int32_t marginY_ = 0;
  KTString frameName_;
  int32_t frameHeight_ = 0;
  int32_t frameWidth_ = 0;
  int32_t transparency_ = kDefaultTransparency;
  int32_t visible_ = 0;
};
