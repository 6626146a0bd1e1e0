/*
 * Turns dialog templates into windows: dialog units are scaled to pixels, each item becomes a
 * child control, and the result is either a modeless window or one run in a modal loop. A
 * DialogState is attached to the window during WM_NCCREATE; dialogWindowProc reads it on every
 * message, calls the program's procedure, and falls back to defDialogProc. The keyboard rules for
 * Tab, Enter, Escape and Space act on tab stops and the default button, and isDialogMessage
 * applies them inside the modal loop. When a responder is installed, a posted kResponderStep hands
 * it a Driver, which works the controls through the same internal messages that keys and clicks
 * use. Calls made from a thread other than the parent's run on the parent's thread.
 */
#include "platform/dialog/dialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/dialog/dialog_internal.h"
#include "platform/error/last_error.h"
#include "platform/fonts/font.h"
#include "platform/sync/thread.h"
#include "platform/text/cp932.h"
#include "platform/window/layer_host.h"
#include "platform/window/screen.h"

namespace platform {

using namespace dialog_detail;

namespace {

constexpr uint32_t kErrorResourceNameNotFound = 1814;

// The lock guards gResponder only. runResponder copies the responder under the lock and calls it
// outside, so a responder may itself install another one.
std::mutex gResponderLock;
DialogResponder gResponder;

// Rounds to the nearest integer and returns 0 for a zero divisor. For example, mulDiv(9, 96, 72)
// gives 12.
int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  return static_cast<int32_t>(std::llround(static_cast<double>(a) * b / c));
}

// Null for windows that are not dialogs, and for a dialog before its WM_NCCREATE.
std::shared_ptr<DialogState> dialogState(WindowHandle dialog) { return windowExtensionAs<DialogState>(dialog); }

bool isDialog(WindowHandle window) { return className(window) == kDialogClass; }

// Depth first in child order. A hidden child skips its whole subtree. A child dialog is never a
// stop itself, even with WS_TABSTOP, but its controls are added in place.
void collectStops(WindowHandle parent, std::vector<WindowHandle>& out) {
  for (WindowHandle child : childrenOf(parent)) {
    const uint32_t style = static_cast<uint32_t>(getWindowLong(child, GWL_STYLE));
    if (!(style & WS_VISIBLE)) continue;
    if (isDialog(child)) {
      collectStops(child, out);
      continue;
    }
    if ((style & WS_TABSTOP) && !(style & WS_DISABLED)) out.push_back(child);
  }
}

// Paints what waits to be painted in a window's tree, so a picture taken now shows it.
void paintTree(WindowHandle window) {
  // Each window is painted before its children.
  updateWindow(window);
  for (WindowHandle child : childrenOf(window)) paintTree(child);
}

// A control of the dialog or of the child dialogs inside it.
WindowHandle findControl(WindowHandle dialog, intptr_t id) {
  // Direct children are searched before nested dialogs, so a control with the same id in the
  // dialog itself wins over one in a child page.
  for (WindowHandle child : childrenOf(dialog)) {
    if (getWindowLong(child, GWLP_ID) == id && !isDialog(child)) return child;
  }
  for (WindowHandle child : childrenOf(dialog)) {
    if (isDialog(child)) {
      if (WindowHandle found = findControl(child, id)) return found;
    }
  }
  return nullptr;
}

WindowHandle defaultButton(WindowHandle dialog, const DialogState& state) {
  // A set defaultId is final: if no control has that id the result is null, with no fallback. The
  // fallback scans direct children only.
  if (state.defaultId) return findControl(dialog, state.defaultId);
  for (WindowHandle child : childrenOf(dialog)) {
    if (className(child) == "BUTTON" && buttonKind(child) == BS_DEFPUSHBUTTON) return child;
  }
  return nullptr;
}

void activate(WindowHandle control) {
  // Hidden or disabled controls are not activated.
  if (!isWindowEnabled(control) || !isWindowVisible(control)) return;
  sendMessage(control, kActivate, 0, 0);
}

// The keys of the dialog's keyboard rules; true when the key was one of them.
bool dialogKey(WindowHandle dialog, uint32_t key, bool shift) {
  std::shared_ptr<DialogState> state = dialogState(dialog);
  if (!state) return false;
  const WindowHandle focus = getFocus();
  switch (key) {
    case VK_TAB: {
      const std::vector<WindowHandle> stops = tabStops(dialog);
      // With no stops, Tab is still consumed.
      if (stops.empty()) return true;
      auto at = std::find(stops.begin(), stops.end(), focus);
      size_t index;
      if (at == stops.end()) {
        // When the focus is outside the stops, Tab goes to the first stop and Shift+Tab to the
        // last. Otherwise the index wraps: with 3 stops, Shift+Tab from index 0 gives (0+2)%3=2.
        index = shift ? stops.size() - 1 : 0;
      } else {
        const size_t i = static_cast<size_t>(at - stops.begin());
        index = shift ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
      }
      setFocus(stops[index]);
      return true;
    }
    case VK_RETURN: {
      // An edit with ES_WANTRETURN keeps Enter. Returning false lets the key reach the control.
      if (focus && className(focus) == "EDIT" && (getWindowLong(focus, GWL_STYLE) & ES_WANTRETURN)) return false;
      // A focused push button of this dialog takes Enter before the default button does.
      if (focus && isPushButton(focus) && topDialogOf(focus) == dialog) {
        activate(focus);
        return true;
      }
      if (WindowHandle button = defaultButton(dialog, *state)) {
        activate(button);
      } else {
        // Without a default button, the dialog gets IDC_OK with a null control handle.
        sendMessage(dialog, WM_COMMAND, makeWParam(IDC_OK, BN_CLICKED), 0);
      }
      return true;
    }
    case VK_ESCAPE: {
      const WindowHandle cancel = findControl(dialog, IDC_CANCEL);
      // A disabled Cancel button swallows Escape. A missing one still sends IDC_CANCEL, with a
      // null handle.
      if (cancel && !isWindowEnabled(cancel)) return true;
      sendMessage(dialog, WM_COMMAND, makeWParam(IDC_CANCEL, BN_CLICKED), cancel.toParam());
      return true;
    }
    case VK_SPACE:
      // Space is a rule only for buttons other than group boxes. Any other focus lets it pass on.
      if (focus && className(focus) == "BUTTON" && buttonKind(focus) != BS_GROUPBOX) {
        activate(focus);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Gives a responder access to one dialog. Each method finds its control by id, including inside
// child dialogs, checks the control's state, and sends the internal messages that keys and clicks
// use. A Driver exists only on the stack for the duration of one responder call.
class Driver final : public DialogDriver {
 public:
  Driver(WindowHandle dialog, int32_t templateId) : dialog_(dialog), templateId_(templateId) {}
  WindowHandle dialog() const override { return dialog_; }
  int32_t templateId() const override { return templateId_; }
  void press(intptr_t id) override {
    const WindowHandle control = findControl(dialog_, id);
    if (!control || !isWindowEnabled(control) || !isWindowVisible(control)) return;
    // Only buttons take the focus when pressed. Other controls, such as a notifying static, are
    // activated without it.
    if (className(control) == "BUTTON") setFocus(control);
    sendMessage(control, kActivate, 0, 0);
  }
  void type(intptr_t id, std::string_view cp932) override {
    const WindowHandle edit = findControl(dialog_, id);
    if (!edit || !isWindowEnabled(edit)) return;
    setFocus(edit);
    // Replaces the edit's whole text, with the limit and read-only rules applied.
    typeIntoEdit(edit, cp932);
  }
  void key(uint32_t virtualKey, bool shift) override {
    // The dialog rules come first. Any other key goes, as a down and then an up, to the focus only
    // if the focus lies in this dialog.
    if (dialogKey(dialog_, virtualKey, shift)) return;
    const WindowHandle focus = getFocus();
    if (focus && topDialogOf(focus) == dialog_) {
      sendMessage(focus, WM_KEYDOWN, virtualKey, 1);
      sendMessage(focus, WM_KEYUP, virtualKey, static_cast<intptr_t>(0xC0000001u));
    }
  }
  void slide(intptr_t id, int32_t position) override {
    const WindowHandle bar = findControl(dialog_, id);
    if (!bar || !isWindowEnabled(bar)) return;
    setFocus(bar);
    // The thumb is dragged, released and the scroll ended. A scroll bar reports all three but
    // moves only if its owner answers with SBM_SETPOS.
    sendMessage(bar, kTrack, SB_THUMBTRACK, position);
    sendMessage(bar, kTrack, SB_THUMBPOSITION, position);
    sendMessage(bar, kTrack, SB_ENDSCROLL, 0);
  }
  void scroll(intptr_t id, uint32_t request, int32_t position) override {
    const WindowHandle bar = findControl(dialog_, id);
    if (!bar || !isWindowEnabled(bar)) return;
    sendMessage(bar, kTrack, request, position);
    sendMessage(bar, kTrack, SB_ENDSCROLL, position);
  }
  void selectTab(intptr_t id, int32_t index) override {
    // There is no enabled check here because kSelectTab does it.
    if (const WindowHandle tab = findControl(dialog_, id)) sendMessage(tab, kSelectTab, static_cast<uintptr_t>(index), 0);
  }
  void chooseItem(intptr_t id, int32_t index) override { item(id, index, false); }
  void openItem(intptr_t id, int32_t index) override { item(id, index, true); }
  void close() override { sendMessage(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0); }
  FrameSnapshot screenshot() override {
    // Pending paints are done first so the composed picture shows the current state.
    paintTree(dialog_);
    return composeScreen(rootOf(dialog_));
  }

 private:
  void item(intptr_t id, int32_t index, bool twice) {
    const WindowHandle list = findControl(dialog_, id);
    if (!list || !isWindowEnabled(list) || !isWindowVisible(list)) return;
    setFocus(list);
    // twice sets lp to 1, which listProc treats as a double click.
    sendMessage(list, kChooseItem, static_cast<uintptr_t>(index), twice ? 1 : 0);
  }

  const WindowHandle dialog_;
  const int32_t templateId_;
};

void runResponder(WindowHandle dialog, const DialogState& state) {
  DialogResponder responder;
  {
    std::lock_guard lock(gResponderLock);
    responder = gResponder;
  }
  if (!responder) return;
  Driver driver(dialog, state.templateId);
  responder(driver);
}

bool hasResponder() {
  std::lock_guard lock(gResponderLock);
  return static_cast<bool>(gResponder);
}

// The order of steps matters: the controls exist before WM_INITDIALOG, and the dialog is shown
// only after it.
WindowHandle createDialogHere(const DialogTemplate& t, WindowHandle parent, DialogProc procedure, intptr_t param) {
  registerClasses();
  const bool child = (t.style & WS_CHILD) != 0;
  auto state = std::make_shared<DialogState>();
  state->procedure = procedure;
  state->param = param;
  state->templateId = t.id;
  // Pixel-unit templates use 4 and 8, which makes px and py map values one to one. Other templates
  // measure the base units from the font.
  state->units = t.pixelUnits ? DialogBaseUnits{4, 8} : dialogBaseUnits(t.face, t.pointSize);
  state->fontPixels = mulDiv(t.pointSize, 96, 72);
  state->face = t.face;
  // px scales by units.x/4 and py by units.y/8. With units.x 6, a width of 100 becomes 150 pixels.
  auto px = [&](int32_t v) { return mulDiv(v, state->units.x, 4); };
  auto py = [&](int32_t v) { return mulDiv(v, state->units.y, 8); };
  // WS_VISIBLE is removed so the dialog cannot appear before its controls exist and WM_INITDIALOG
  // has run. It is shown further down if the template asked for it.
  const uint32_t style = t.style & ~WS_VISIBLE;
  const PixelRect client{0, 0, px(t.rect.width()), py(t.rect.height())};
  // The template gives the client size; the frame adds the non-client area to it.
  const PixelRect frame = adjustWindowRect(client, style);
  PixelPoint at{px(t.rect.left), py(t.rect.top)};
  if (!child) {
    // DS_CENTER ignores the template position and centres over the parent's root, or over the
    // desktop. A top-level dialog with a parent gets its template position converted from the
    // parent's client area to screen coordinates. Child dialogs keep parent-client coordinates.
    if (t.style & DS_CENTER) {
      const PixelRect over = parent ? screenRect(rootOf(parent)) : desktopRect();
      at = {over.left + (over.width() - frame.width()) / 2, over.top + (over.height() - frame.height()) / 2};
    } else if (parent) {
      at = clientToScreen(parent, at);
    }
  }
  CreateWindowParams params;
  params.exStyle = t.exStyle;
  params.className = kDialogClass;
  params.title = t.caption;
  params.style = style;
  params.x = at.x;
  params.y = at.y;
  params.width = frame.width();
  params.height = frame.height();
  params.parent = parent;
  // This is the address of a local shared_ptr, so it is valid only during createWindow.
  // dialogWindowProc copies it at WM_NCCREATE.
  params.param = reinterpret_cast<intptr_t>(&state);
  const WindowHandle dialog = createWindow(params);
  if (!dialog) return nullptr;
  for (const DialogItemTemplate& item : t.items) {
    CreateWindowParams c;
    c.exStyle = item.exStyle;
    c.className = item.className;
    c.title = item.text;
    c.style = item.style | WS_CHILD;
    c.x = px(item.rect.left);
    c.y = py(item.rect.top);
    c.width = px(item.rect.width());
    c.height = py(item.rect.height());
    c.parent = dialog;
    c.id = item.id;
    const WindowHandle control = createWindow(c);
    // The first DEFPUSHBUTTON created becomes the default. Later ones do not replace it.
    if (control && item.className == "BUTTON" && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !state->defaultId) {
      state->defaultId = item.id;
    }
    if (control) invalidateRect(control, nullptr, true);
  }
  const std::vector<WindowHandle> stops = tabStops(dialog);
  const WindowHandle first = stops.empty() ? nullptr : stops.front();
  // WM_INITDIALOG is called directly through the window's current procedure, with the first tab
  // stop in wParam, so a subclassed procedure sees it too.
  const intptr_t initialised = callWindowProc(reinterpret_cast<WindowProc>(getWindowLong(dialog, GWLP_WNDPROC)), dialog,
                                              WM_INITDIALOG, static_cast<uintptr_t>(first.value()), param);
  // The procedure may destroy the dialog during WM_INITDIALOG, and creation then fails with null.
  if (!isWindow(dialog)) return nullptr;
  // The first stop takes the focus only on a nonzero WM_INITDIALOG result, and never for child
  // dialogs.
  if (initialised && first && !child) setFocus(first);
  if (!child) LayerHost::of(rootOf(dialog));
  if (t.style & WS_VISIBLE) showWindow(dialog, child ? SW_SHOWNA : SW_SHOW);
  invalidateRect(dialog, nullptr, true);
  // Only visible top-level dialogs get a responder step here. runModal creates its dialogs hidden
  // and posts its own step after showing them.
  if (!(t.style & WS_VISIBLE) || child || !hasResponder()) return dialog;
  // A modeless dialog is answered once it is shown, as a modal one is.
  postMessage(dialog, kResponderStep, 0, 0);
  return dialog;
}

// The visible control under a point of the dialog's client area (inside child dialogs too), or
// the dialog itself.
WindowHandle windowAt(WindowHandle dialog, PixelPoint at) {
  // The first visible child containing the point wins, in child order. For a child dialog, the
  // point is shifted by its left and top before the search recurses into it.
  for (WindowHandle child : childrenOf(dialog)) {
    if (!(getWindowLong(child, GWL_STYLE) & WS_VISIBLE)) continue;
    const PixelRect r = windowRect(child);
    if (at.x < r.left || at.x >= r.right || at.y < r.top || at.y >= r.bottom) continue;
    if (isDialog(child)) return windowAt(child, {at.x - r.left, at.y - r.top});
    // A group box only frames the controls inside it.
    if (className(child) == "BUTTON" && buttonKind(child) == BS_GROUPBOX) continue;
    return child;
  }
  return dialog;
}

// The top-level window of a control or page: what a dialog over it is owned by.
WindowHandle topLevelOf(WindowHandle window) {
  WindowHandle w = window;
  while (w && (getWindowLong(w, GWL_STYLE) & WS_CHILD)) w = parentOf(w);
  return w;
}

// Returns -1 if creation fails or if the dialog goes away without endDialog. Otherwise it returns
// the result given to endDialog.
intptr_t runModal(const DialogTemplate& t, WindowHandle parent, DialogProc procedure, intptr_t param) {
  const WindowHandle owner = parent ? topLevelOf(parent) : nullptr;
  // The owner's earlier state is remembered, so an owner that was already disabled stays disabled
  // afterwards.
  const bool ownerWasEnabled = owner && isWindowEnabled(owner);
  if (owner) enableWindow(owner, false);
  DialogTemplate hidden = t;
  hidden.style &= ~WS_VISIBLE;
  const WindowHandle dialog = createDialogHere(hidden, parent, procedure, param);
  if (!dialog) {
    if (owner && ownerWasEnabled) enableWindow(owner, true);
    return -1;
  }
  std::shared_ptr<DialogState> state = dialogState(dialog);
  intptr_t result = -1;
  if (state) {
    state->modal = true;
    // If endDialog ran during WM_INITDIALOG, the dialog is never shown and no loop runs, but its
    // result is still returned.
    if (!state->ended) {
      showWindow(dialog, SW_SHOW);
      if (hasResponder()) postMessage(dialog, kResponderStep, 0, 0);
      // The loop ends when the dialog is ended or destroyed, and each message is offered to
      // isDialogMessage first.
      runModalLoop([&] { return state->ended || !isWindow(dialog); },
                   [&](const Message& m) { return isDialogMessage(dialog, m); });
    }
    if (state->ended) result = state->result;
  }
  // The owner comes back before the dialog goes, so the focus returns to it.
  if (owner && ownerWasEnabled) {
    enableWindow(owner, true);
    setActiveWindow(owner);
  }
  if (isWindow(dialog)) destroyWindow(dialog);
  return result;
}

}  // namespace

namespace dialog_detail {

intptr_t dialogWindowProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CreateStruct*>(lp);
    // Copies the shared_ptr out of createDialogHere's local. Returning 1 lets creation go on.
    // Windows without state, or messages before this one, go to defWindowProc.
    setWindowExtension(w, *reinterpret_cast<const std::shared_ptr<DialogState>*>(create->param));
    return 1;
  }
  std::shared_ptr<DialogState> state = dialogState(w);
  if (!state) return defWindowProc(w, m, wp, lp);
  switch (m) {
    case kResponderStep:
      // The responder runs synchronously inside this message's handling, and the message does not
      // reach the procedure.
      runResponder(w, *state);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // The controls are the view's: the mouse goes to ImGui in the root's coordinates.
      if (std::shared_ptr<LayerHost> host = LayerHost::find(rootOf(w))) {
        const PixelPoint screen = clientToScreen(w, {xOfLParam(lp), yOfLParam(lp)});
        const PixelPoint at = screenToClient(rootOf(w), screen);
        if (m == WM_MOUSEMOVE) {
          host->mouseMove(at);
          const WindowHandle under = windowAt(w, {xOfLParam(lp), yOfLParam(lp)});
          // The control under the pointer gets WM_SETCURSOR with HTCLIENT.
          sendMessage(under, WM_SETCURSOR, static_cast<uintptr_t>(under.value()), makeLParam(HTCLIENT, WM_MOUSEMOVE));
        } else {
          // A right button is 1 and a left button 0. A double click counts as a press.
          const int button = (m == WM_RBUTTONDOWN || m == WM_RBUTTONUP) ? 1 : 0;
          host->mouseButton(button, m != WM_LBUTTONUP && m != WM_RBUTTONUP, at);
        }
      }
      break;
    default:
      break;
  }
  // A nonzero return from the procedure means handled, and the reply then comes from
  // DWLP_MSGRESULT. WM_INITDIALOG instead returns the raw value, which decides the initial focus.
  const intptr_t handled = state->procedure ? state->procedure(w, m, wp, lp) : 0;
  if (m == WM_INITDIALOG) return handled;
  if (handled) return getWindowLong(w, DWLP_MSGRESULT);
  return defDialogProc(w, m, wp, lp);
}

WindowHandle topDialogOf(WindowHandle window) {
  WindowHandle dialog;
  // Climbs through WS_CHILD parents and keeps the last dialog seen, which is the outermost one.
  // For an edit on a child page inside a top dialog, the result is the top dialog.
  for (WindowHandle w = window; w; w = (getWindowLong(w, GWL_STYLE) & WS_CHILD) ? parentOf(w) : WindowHandle{}) {
    if (isDialog(w)) dialog = w;
  }
  return dialog;
}

std::vector<WindowHandle> tabStops(WindowHandle dialog) {
  std::vector<WindowHandle> out;
  collectStops(dialog, out);
  return out;
}

}  // namespace dialog_detail

intptr_t defDialogProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<DialogState> state = dialogState(dialog);
  switch (message) {
    case WM_CLOSE: {
      // WM_CLOSE follows the same Cancel rule as Escape.
      const WindowHandle cancel = findControl(dialog, IDC_CANCEL);
      if (cancel && !isWindowEnabled(cancel)) return 0;
      sendMessage(dialog, WM_COMMAND, makeWParam(IDC_CANCEL, BN_CLICKED), cancel.toParam());
      return 0;
    }
    case DM_GETDEFID: {
      if (!state) return 0;
      const WindowHandle button = defaultButton(dialog, *state);
      // Returns the default button's id in the low word with DC_HASDEFID in the high word, or 0
      // when there is no default button.
      return button ? static_cast<intptr_t>(makeWParam(static_cast<int32_t>(getWindowLong(button, GWLP_ID)), DC_HASDEFID)) : 0;
    }
    case DM_SETDEFID:
      // The call returns 1 even without state. It records the id only; no button's style is
      // changed.
      if (state) state->defaultId = static_cast<intptr_t>(wParam);
      noteWindowChanged(dialog);
      return 1;
    case WM_GETFONT: {
      if (!state) return 0;
      // The font is created on first request and owned by the state. The returned pointer stays
      // valid while the state keeps the font. A negative height asks for the character height.
      if (!state->font) {
        LogFont logFont;
        logFont.height = -state->fontPixels;
        logFont.charSet = SHIFTJIS_CHARSET;
        logFont.setFace(state->face.empty() ? std::string_view(kDefaultFaceName) : std::string_view(state->face));
        state->font = Font::create(logFont);
      }
      return reinterpret_cast<intptr_t>(state->font.get());
    }
    case WM_MOUSEWHEEL:
      if (std::shared_ptr<LayerHost> host = LayerHost::find(rootOf(dialog))) {
        // The signed high word is divided by WHEEL_DELTA, so -240 becomes -2.0.
        host->mouseWheel(static_cast<int16_t>(hiWord(wParam)) / static_cast<float>(WHEEL_DELTA));
      }
      return 0;
    case WM_PAINT: {
      // Validates the window and notes the change without drawing anything.
      PaintStruct paint = beginPaint(dialog);
      endPaint(dialog, paint);
      noteWindowChanged(dialog);
      return 0;
    }
    default:
      return defWindowProc(dialog, message, wParam, lParam);
  }
}

intptr_t dialogBoxIndirectParam(const DialogTemplate& t, WindowHandle parent, DialogProc procedure, intptr_t param) {
  if (parent && !isWindow(parent)) {
    setLastError(1400);
    return -1;
  }
  // A dialog without an owner runs where it is asked for.
  if (!parent || parent.threadId() == currentThreadId()) return runModal(t, parent, procedure, param);
  // On the owner's thread, while this thread waits (serving its sends); a call given up returns -1.
  // The owner's thread may still end the dialog after a given-up call has returned.
  auto result = std::make_shared<std::atomic<intptr_t>>(-1);
  // The template is copied into the task because the call may outlive this frame. The shared
  // atomic gives a late finish somewhere live to write.
  callOnWindowThread(parent, [=, copy = t] {
    *result = runModal(copy, parent, procedure, param);
    return intptr_t{0};
  });
  return result->load();
}

intptr_t dialogBoxParam(int32_t templateId, WindowHandle parent, DialogProc procedure, intptr_t param) {
  std::optional<DialogTemplate> t = findDialogTemplate(templateId);
  if (!t) return -1;
  return dialogBoxIndirectParam(*t, parent, procedure, param);
}

WindowHandle createDialogIndirectParam(const DialogTemplate& t, WindowHandle parent, DialogProc procedure, intptr_t param) {
  if (parent && !isWindow(parent)) {
    setLastError(1400);
    return nullptr;
  }
  if (!parent || parent.threadId() == currentThreadId()) return createDialogHere(t, parent, procedure, param);
  auto made = std::make_shared<std::atomic<WindowHandle>>();
  // Same shape as the modal case. A call that fails or is given up leaves null.
  callOnWindowThread(parent, [=, copy = t] {
    made->store(createDialogHere(copy, parent, procedure, param));
    return intptr_t{0};
  });
  return made->load();
}

WindowHandle createDialogParam(int32_t templateId, WindowHandle parent, DialogProc procedure, intptr_t param) {
  std::optional<DialogTemplate> t = findDialogTemplate(templateId);
  if (!t) return nullptr;
  return createDialogIndirectParam(*t, parent, procedure, param);
}

// Only marks the dialog as ended and hides it. runModal destroys a modal dialog after its loop,
// and nothing here destroys a modeless one.
bool endDialog(WindowHandle dialog, intptr_t result) {
  std::shared_ptr<DialogState> state = dialogState(dialog);
  if (!state) {
    setLastError(1400);
    return false;
  }
  state->ended = true;
  state->result = result;
  showWindow(dialog, SW_HIDE);
  // The modal loop looks again once this message's handling is over.
  postMessage(dialog, WM_NULL, 0, 0);
  return true;
}

bool isDialogMessage(WindowHandle dialog, const Message& message) {
  if (!message.window || !isWindow(dialog)) return false;
  // Only messages for the dialog itself, or for windows whose outermost dialog is this one, are
  // considered.
  if (message.window != dialog && topDialogOf(message.window) != dialog) return false;
  const uint32_t key = static_cast<uint32_t>(message.wParam);
  const bool rule = key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE;
  switch (message.message) {
    case WM_KEYDOWN:
      // What was typed before the key reaches its edit first (ImGui takes it in its frames).
      if (rule || key == VK_SPACE) {
        if (std::shared_ptr<LayerHost> host = LayerHost::find(rootOf(dialog))) host->runFrames();
      }
      return dialogKey(dialog, key, getKeyState(VK_SHIFT) < 0);
    case WM_KEYUP:
      // Key-ups of Tab, Enter and Escape are swallowed so controls never see an up without its
      // down. Space's key-up passes through.
      return rule;
    case WM_CHAR:
      // The characters produced by Tab, Enter and Escape are swallowed as well.
      return key == '\t' || key == '\r' || key == 0x1B;
    default:
      return false;
  }
}

// Searches direct children only, unlike findControl.
WindowHandle getDlgItem(WindowHandle dialog, intptr_t id) { return childById(dialog, id); }

bool setDlgItemText(WindowHandle dialog, intptr_t id, std::string_view text) {
  const WindowHandle item = getDlgItem(dialog, id);
  if (!item) return false;
  const std::string copy(text);
  // The copy gives the text a terminating null for c_str. The result is whether the control's
  // WM_SETTEXT returned nonzero.
  return sendMessage(item, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(copy.c_str())) != 0;
}

// maxBytes counts a terminator, as a C buffer would, so at most maxBytes-1 bytes are kept and no
// two-byte character is split. With character ends at 1, 3 and 5, maxBytes 4 keeps 3 bytes.
std::string getDlgItemText(WindowHandle dialog, intptr_t id, size_t maxBytes) {
  const WindowHandle item = getDlgItem(dialog, id);
  if (!item || maxBytes == 0) return {};
  const std::string text = windowText(item);
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = cp932::nextChar(text.data() + end) - text.data();
    if (next > maxBytes - 1) break;
    end = next;
  }
  return text.substr(0, end);
}

bool checkDlgButton(WindowHandle dialog, intptr_t id, uint32_t check) {
  const WindowHandle item = getDlgItem(dialog, id);
  if (!item) return false;
  sendMessage(item, BM_SETCHECK, check, 0);
  return true;
}

uint32_t isDlgButtonChecked(WindowHandle dialog, intptr_t id) {
  const WindowHandle item = getDlgItem(dialog, id);
  // A missing item reads as 0.
  return item ? static_cast<uint32_t>(sendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

intptr_t sendDlgItemMessage(WindowHandle dialog, intptr_t id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const WindowHandle item = getDlgItem(dialog, id);
  return item ? sendMessage(item, message, wParam, lParam) : 0;
}

PixelRect mapDialogRect(WindowHandle dialog, const PixelRect& units) {
  std::shared_ptr<DialogState> state = dialogState(dialog);
  const DialogBaseUnits u = state ? state->units : DialogBaseUnits{4, 8};
  // Uses the same scaling as createDialogHere. A window without state maps one to one.
  return {mulDiv(units.left, u.x, 4), mulDiv(units.top, u.y, 8), mulDiv(units.right, u.x, 4), mulDiv(units.bottom, u.y, 8)};
}

// Results are cached per face and size under a mutex. If the font cannot be created, 6 and 13 are
// used. The width is half the 52-letter extent over 26, rounded: an extent of 312 gives
// (12+1)/2=6.
DialogBaseUnits dialogBaseUnits(std::string_view face, int32_t pointSize) {
  static std::mutex lock;
  static std::map<std::pair<std::string, int32_t>, DialogBaseUnits> known;
  std::lock_guard guard(lock);
  const auto key = std::make_pair(std::string(face), pointSize);
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  LogFont logFont;
  logFont.height = -mulDiv(pointSize, 96, 72);
  logFont.charSet = SHIFTJIS_CHARSET;
  logFont.setFace(face.empty() ? std::string_view(kDefaultFaceName) : face);
  DialogBaseUnits units{6, 13};
  if (std::unique_ptr<Font> font = Font::create(logFont)) {
    const TextSize extent = font->textExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    units = {(extent.cx / 26 + 1) / 2, font->textMetrics().height};
  }
  known[key] = units;
  return units;
}

DialogResponder installDialogResponder(DialogResponder responder) {
  std::lock_guard lock(gResponderLock);
  // Returns the previous responder. Installing an empty one removes it.
  return std::exchange(gResponder, std::move(responder));
}

}  // namespace platform
