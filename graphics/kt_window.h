// KTWindow: the base of the player's own top-level windows (the application window, the save
// slots' buttons). It registers a window class named by className, creates a popup window whose
// procedure hands every message to the object's virtual handlers, keeps a 24-bit back picture of
// the window's size and paints the window from it.
//
// The object is the window's creation parameter; staticWindowProc finds it in the window's user
// data, which it fills on WM_CREATE, so the creation message already reaches windowProc. A
// KTErrorException that leaves a handler shows the error box (no owner given), posts WM_DESTROY
// to the window and answers -1; other exceptions pass through.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "graphics/dib_surface.h"
#include "platform/window/window.h"

class KTWindow {
 public:
  // Class style: redraw on horizontal and vertical size changes, client area byte-aligned; no
  // double-click bit, so a fast second click is a plain button-down.
  static constexpr uint32_t kClassStyle = 0x1003;
  // Popup with border and system menu, dialog frame, minimise box, clipping of children.
  static constexpr uint32_t kWindowStyle = 0x82CA0000;

  KTWindow();
  virtual ~KTWindow();
  KTWindow(const KTWindow&) = delete;
  KTWindow& operator=(const KTWindow&) = delete;

  // Stores the title, registers the class (a repeated registration fails without harm), creates
  // the window (not visible) with this object as creation parameter and the back picture of
  // width x height; then shows the window. False when no window was made.
  virtual bool create(const KTString& title, platform::WindowHandle parent, int32_t x, int32_t y, int32_t width,
                      int32_t height);
  // With a window: unregisters the class; the handle becomes null (the window itself ends
  // through WM_DESTROY and the derived classes).
  virtual void destroy();
  // Shows the window with the command, then updates it.
  virtual void show(int32_t command);
  virtual void hide();
  virtual void enable();
  virtual void disable();

  virtual intptr_t onDestroy(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onMouseWheel(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onKeyUp(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onKeyDown(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onMouseMove(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onRButtonDown(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onLButtonDown(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onRButtonUp(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onLButtonUp(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onRButtonDblClk(uintptr_t wParam, intptr_t lParam);
  virtual intptr_t onLButtonDblClk(uintptr_t wParam, intptr_t lParam);
  // Paint (from the back picture), keys, mouse moves, button-downs and double clicks to their
  // handlers; everything else to the default procedure. Derived windows dispatch more.
  virtual intptr_t windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Paints the whole back picture 1:1 at (0, 0); the rectangle is not used.
  virtual void paint(platform::DeviceContext& dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
  virtual const char* className() const;

  // The procedure registered for every KTWindow class.
  static intptr_t staticWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);

  platform::WindowHandle handle;  // null when none
  KTString title;
  DibSurface backPicture;  // with its lock, which the compositor takes while it draws
};
