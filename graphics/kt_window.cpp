/*
 * Implements KTWindow's message plumbing. create registers the class and passes this object as the
 * creation parameter. staticWindowProc stores that object in the window's user data on WM_CREATE
 * and from then on forwards each message to the virtual windowProc. windowProc paints from
 * backPicture and routes key, move, button-down and double-click messages to the on* handlers,
 * whose base versions answer 0.
 */
#include "graphics/kt_window.h"

#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "platform/window/message_loop.h"

KTWindow::KTWindow() = default;

KTWindow::~KTWindow() {
  // A window that outlives its object no longer reaches it.
  if (handle && platform::isWindow(handle)) platform::setWindowLong(handle, platform::GWLP_USERDATA, 0);
  backPicture.release();
}

bool KTWindow::create(const KTString& text, platform::WindowHandle parent, int32_t x, int32_t y, int32_t width,
                      int32_t height) {
  title.assign(text);
  platform::WindowClass windowClass;
  windowClass.name = className();
  windowClass.style = kClassStyle;
  windowClass.procedure = &KTWindow::staticWindowProc;
  platform::registerClass(windowClass);
  platform::CreateWindowParams params;
  params.className = windowClass.name;
  params.title = title.view();
  params.style = kWindowStyle;
  params.x = x;
  params.y = y;
  params.width = width;
  params.height = height;
  params.parent = parent;
  // staticWindowProc reads this pointer back from the creation structure while WM_CREATE is
  // handled, which happens before createWindow returns.
  params.param = reinterpret_cast<intptr_t>(this);
  const platform::WindowHandle made = platform::createWindow(params);
  // The handle is replaced only on success, but the back picture below is made at the requested
  // size either way.
  if (made) handle = made;
  // DibSurface::create releases any earlier back picture first, so calling create again resizes
  // it.
  backPicture.create(width, height, 24);
  if (!made) return false;
  show(platform::SW_SHOWNORMAL);
  return true;
}

void KTWindow::destroy() {
  if (!handle) return;
  // Only the class is unregistered and the handle cleared; this call does not destroy the window
  // itself.
  platform::unregisterClass(className());
  handle = nullptr;
}

void KTWindow::show(int32_t command) {
  platform::showWindow(handle, command);
  platform::updateWindow(handle);
}

void KTWindow::hide() { platform::showWindow(handle, platform::SW_HIDE); }

void KTWindow::enable() {
  // The current state is checked first, so enableWindow is called only when the state changes;
  // disable does the same.
  if (!platform::isWindowEnabled(handle)) platform::enableWindow(handle, true);
}

void KTWindow::disable() {
  if (platform::isWindowEnabled(handle)) platform::enableWindow(handle, false);
}

intptr_t KTWindow::onDestroy(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onMouseWheel(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onKeyUp(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onKeyDown(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onMouseMove(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onRButtonDown(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onLButtonDown(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onRButtonUp(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onLButtonUp(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onRButtonDblClk(uintptr_t, intptr_t) { return 0; }
intptr_t KTWindow::onLButtonDblClk(uintptr_t, intptr_t) { return 0; }

intptr_t KTWindow::windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case platform::WM_PAINT: {
      platform::PixelRect update;
      // Painting runs only when there is an update region; with none, beginPaint is not called and
      // the message still answers 0.
      if (platform::getUpdateRect(window, update)) {
        platform::PaintStruct ps = platform::beginPaint(window);
        // A null context from beginPaint skips the drawing, but endPaint still runs.
        if (ps.dc) paint(*ps.dc, ps.paint.left, ps.paint.top, ps.paint.right, ps.paint.bottom);
        platform::endPaint(window, ps);
      }
      return 0;
    }
    case platform::WM_KEYDOWN:
      return onKeyDown(wParam, lParam);
    case platform::WM_KEYUP:
      return onKeyUp(wParam, lParam);
    case platform::WM_MOUSEMOVE:
      return onMouseMove(wParam, lParam);
    case platform::WM_LBUTTONDOWN:
      return onLButtonDown(wParam, lParam);
    case platform::WM_LBUTTONDBLCLK:
      return onLButtonDblClk(wParam, lParam);
    case platform::WM_RBUTTONDOWN:
      return onRButtonDown(wParam, lParam);
    case platform::WM_RBUTTONDBLCLK:
      return onRButtonDblClk(wParam, lParam);
    // onLButtonUp, onRButtonUp, onMouseWheel and onDestroy are not routed here, so those messages
    // reach the default procedure unless a derived windowProc takes them.
    default:
      return platform::defWindowProc(window, message, wParam, lParam);
  }
}

void KTWindow::paint(platform::DeviceContext& dc, int32_t, int32_t, int32_t, int32_t) { backPicture.paint(dc); }

const char* KTWindow::className() const { return "KTWindow"; }

intptr_t KTWindow::staticWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
  try {
    auto* self = reinterpret_cast<KTWindow*>(platform::getWindowLong(window, platform::GWLP_USERDATA));
    // Once the user data holds the object, every later message goes straight to it.
    if (self) return self->windowProc(window, message, wParam, lParam);
    // Messages that arrive while the user data is still 0 and are not WM_CREATE get default
    // handling, because no object is known yet.
    if (message != platform::WM_CREATE) return platform::defWindowProc(window, message, wParam, lParam);
    const auto* create = reinterpret_cast<const platform::CreateStruct*>(lParam);
    self = reinterpret_cast<KTWindow*>(create->param);
    // A window made with a null creation parameter never gets an object and stays on default
    // handling.
    if (!self) return platform::defWindowProc(window, message, wParam, lParam);
    // The pointer is stored before dispatching, so messages sent from inside the WM_CREATE handler
    // already find the object.
    platform::setWindowLong(window, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
    return self->windowProc(window, message, wParam, lParam);
  } catch (const KTErrorException& error) {
    showEndingErrorBox(nullptr, errorBoxText(error));
    // Posting rather than sending lets the current handler unwind fully before the destruction
    // message is handled.
    platform::postMessage(window, platform::WM_DESTROY, 0, 0);
    return -1;
  }
}
