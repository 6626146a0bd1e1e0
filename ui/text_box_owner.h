// What a text box asks of the engine that owns it: the variables its references name, the
// waits that pace and end its pages, the style switches and the font of the main message
// window, and the widget group its links join. The engine implements it; tests use doubles.
#pragma once

#include <cstdint>

#include "foundation/kt_rect.h"
#include "foundation/kt_string.h"

class TextBox;

// The part of a link widget the text box drives. The widget group owns the widget; the box
// holds it until its page ends.
class TextLink {
 public:
  virtual ~TextLink() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Hidden and out of its group.
  virtual void detach() = 0;
};

class TextBoxOwner {
 public:
  virtual ~TextBoxOwner() = default;

  // The value of the variable a reference names (the Game's variable lookup, which creates a
  // missing one empty).
  virtual KTString variableValue(const KTString& name) = 0;
  // Skipping without drawing: the box draws nothing while set.
  virtual bool skipWithoutDrawing() const = 0;

  // The click wait with the wait mark; timeout in ms, -1 none. 0 lets the text go on.
  virtual int32_t waitClick(int32_t timeout) = 0;
  // The timed wait of the text speed: non-zero when a click cut it short (at once while
  // skipping), 0 when the time ran out.
  virtual int32_t waitTime(int32_t ms) = 0;

  // Weight 700 or 400, italic on or off, of the main message window's font.
  virtual void setBold(bool on) = 0;
  virtual void setItalic(bool on) = 0;
  // The face of the message fonts.
  virtual const KTString& fontFace() const = 0;
  // The window the style tags act on; null when there is none.
  virtual TextBox* mainMessageWindow() = 0;

  // A link widget over rect (screen coordinates) named target, kind 1, attached to the widget
  // group under id; null when none could be made.
  virtual TextLink* createLink(const KTRect& rect, const KTString& target, int32_t id) = 0;
  // Removes every member of that id from the widget group.
  virtual void removeWidget(int32_t id) = 0;
};
