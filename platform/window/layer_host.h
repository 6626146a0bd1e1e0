// The layers over a root window: the popups it owns that the layer draws itself (dialogs,
// message boxes, popup menus), drawn with Dear ImGui in the root's client area, above its frame
// buffer and its children. Each root with such popups has a host with an ImGui context of its
// own; every ImGui call of the process happens under one lock, so hosts on different threads
// never meet inside ImGui. A host runs its frames on the root's thread just before that thread
// waits (and when a picture is asked for); what a frame drew is kept as a LayerDrawing for the
// backend to present.
//
// Text comes from the IPA fonts, with glyph ranges built for the characters in use: every text a
// view draws is noted, and a character the atlas lacks rebuilds it and draws the frame again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/layer_drawing.h"
#include "platform/window/window.h"
#include "platform/window/window_extension.h"

struct ImFont;

namespace platform {

class LayerFrame;

// A popup's part of each frame over its root; hung on the popup as its window extension.
class LayerView : public WindowExtension {
 public:
  // Called inside an ImGui frame, inside an ImGui window of its own that covers the popup's
  // rectangle; draw with the frame's helpers or with ImGui directly.
  virtual void buildLayer(LayerFrame& frame) = 0;
};

class LayerFrame {
 public:
  WindowHandle window;
  // The popup's rectangle in the root's client coordinates.
  PixelRect rect;
  // The popup takes the input of this frame (it is the topmost enabled layer, or a modeless one
  // under the pointer).
  bool interactive = false;

  // The layers' font at a pixel size (the em); every text drawn must be noted first.
  ImFont* font(int32_t pixelSize);
  // Notes code page 932 text and returns it as UTF-8 for ImGui.
  std::string text(std::string_view cp932);
  // Runs after the frame, outside ImGui: where a view acts on what the user did.
  void defer(std::function<void()> action);

 private:
  friend class LayerHost;
  std::vector<std::function<void()>>* deferred_ = nullptr;
};

class LayerHost {
 public:
  // The host of a root window, made on first use; null for no window.
  static std::shared_ptr<LayerHost> of(WindowHandle root);
  // The host of a root window when it has one.
  static std::shared_ptr<LayerHost> find(WindowHandle root);
  ~LayerHost();

  // Input for ImGui in the root's client coordinates, taken in order by the next frames (one
  // button or key change a frame, so no click is lost).
  void mouseMove(PixelPoint point);
  void mouseButton(int button, bool down, PixelPoint point);
  void mouseWheel(float notches);
  void key(uint32_t virtualKey, bool down);
  void character(uint32_t unicode);
  // Something a view shows changed: a frame runs before the root's thread waits again.
  void requestFrame();
  // Runs the frames pending now; on the root's thread.
  void runFrames();
  // What the last frame drew (empty when no layer is shown).
  LayerDrawing drawing() const;
  WindowHandle root() const { return root_; }

  // Runs the pending frames of every host of the calling thread's roots.
  static void runFramesOfThread();
  // Whether ImGui wants the keyboard: a text field of a layer is being edited.
  bool editingText() const;

 private:
  explicit LayerHost(WindowHandle root);
  struct State;
  void frame(bool applyOneEvent);
  const WindowHandle root_;
  std::unique_ptr<State> state_;
};

// The width in pixels of code page 932 text in the layers' font at a pixel size (the text is
// noted for the atlas).
float layerTextWidth(std::string_view cp932, int32_t pixelSize);
// Its width and height, wrapped as the layers wrap text at wrapWidth pixels (0: not wrapped).
struct LayerTextSize {
  float width = 0;
  float height = 0;
};
LayerTextSize layerTextSize(std::string_view cp932, int32_t pixelSize, float wrapWidth);

// The font atlas as RGBA pixels, for renderers; its version changes whenever it is rebuilt.
TexturePixels layerFontPixels(uint64_t* version);

// Runs fn under the lock that every use of ImGui in the process takes.
void withImGuiLock(const std::function<void()>& fn);

}  // namespace platform
