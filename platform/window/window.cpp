// The window records and their registry: classes, creation and destruction, the default procedure,
// the queries of the window tree and the fields of a record, registered messages and extensions.
#include "platform/window/window.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/error/last_error.h"
#include "platform/sync/thread.h"
#include "platform/text/cp932.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_internal.h"

namespace platform {

using namespace window_detail;

namespace {

constexpr uint32_t kErrorCannotFindClass = 1407;
constexpr uint32_t kErrorClassExists = 1410;
constexpr uint32_t kErrorClassDoesNotExist = 1411;
constexpr uint32_t kErrorClassHasWindows = 1412;

// Lowers ASCII A to Z only; every other byte, including the bytes of multibyte text, stays as it
// is. So "MyWnd" and "MYWND" both become "mywnd", and class and message names compare without
// regard to ASCII case only.
std::string lowerName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The caller must hold reg.mutex. The walk climbs parent links, which hold both a child's parent
// and a popup's owner. It stops at a record that stands alone, has no parent, or whose parent is
// gone. Each step checks that the parent exists first, so nullptr comes back only when window
// itself is not a live record. Example: child C of popup P, which is owned by T, gives C to P to
// T; if P stands alone, the root is P.
WindowHandle rootLocked(Registry& reg, WindowHandle window) {
  WindowHandle current = window;
  for (;;) {
    WindowRecord* r = reg.find(current);
    if (!r) return nullptr;
    if (r->standsAlone || !r->parent || !reg.find(r->parent)) return current;
    current = r->parent;
  }
}

// Every window owned by owner, directly or through other popups, lowest of the z-order first.
void collectOwned(Registry& reg, WindowHandle owner, std::vector<WindowHandle>& out) {
  // Only direct owners match: each top-level whose parent is owner. Results are appended to out
  // without clearing it, so raise can call this again on every window it adds. Children never
  // match, since they are not in topLevel. Walking from the back gives the lowest first, because
  // the front of topLevel is the top of the z-order.
  for (auto it = reg.topLevel.rbegin(); it != reg.topLevel.rend(); ++it) {
    WindowRecord* r = reg.find(*it);
    if (r && r->parent == owner) out.push_back(*it);
  }
}

}  // namespace

namespace window_detail {

// The client area is measured from the window's own top-left and inset by the frame on each side
// and the caption on top. Example: 100 by 50 with frame 4 and caption 20 gives {4, 24, 96, 46}. A
// window 6 wide would give right 2, below left 4, so right is clamped to 4 and the width becomes
// 0.
PixelRect WindowRecord::clientArea() const {
  const int32_t frame = frameOf(style);
  const int32_t caption = captionOf(style);
  const int32_t w = rect.width(), h = rect.height();
  PixelRect area{frame, frame + caption, w - frame, h - frame};
  if (area.right < area.left) area.right = area.left;
  if (area.bottom < area.top) area.bottom = area.top;
  return area;
}

Registry& Registry::instance() {
  static Registry* registry = new Registry;  // lives through the other statics' destructors
  return *registry;
}

// A record is returned only when its stored handle equals the one asked for. A handle kept after
// its window was destroyed therefore finds nothing, even once the slot holds a newer window with a
// higher generation. A null handle or a slot past the table also gives nullptr.
WindowRecord* Registry::find(WindowHandle window) {
  if (!window) return nullptr;
  const uint16_t slot = window.slot();
  if (slot >= slots_.size()) return nullptr;
  WindowRecord* r = slots_[slot].record.get();
  return r && r->handle == window ? r : nullptr;
}

// A slot index is 16 bits, so the registry is full once all 65536 indices are in use and none is
// free.
bool Registry::full() const { return free_.empty() && slots_.size() > 0xFFFF; }

// The longest-freed slot is reused first; otherwise a new slot is appended. Callers check full()
// first, since a 65537th slot would not fit the 16-bit index. The handle is built from the
// record's queue thread, so record->queue must already be set.
WindowRecord& Registry::add(std::unique_ptr<WindowRecord> record) {
  uint16_t slot;
  if (!free_.empty()) {
    slot = free_.front();
    free_.pop_front();
  } else {
    slot = static_cast<uint16_t>(slots_.size());
    slots_.push_back({nullptr, 0});
  }
  Slot& s = slots_[slot];
  ++s.generation;  // a new slot's first generation is 1
  record->handle = WindowHandle::make(record->queue->thread(), s.generation, slot);
  s.record = std::move(record);
  return *s.record;
}

// Ownership of the record goes back to the caller, so it can be destroyed after the lock is
// released. The slot stays empty of a record and its generation is kept. The parent's children
// list is not touched here; destroyWindow removes the entry itself.
std::unique_ptr<WindowRecord> Registry::remove(WindowHandle window) {
  if (!find(window)) return nullptr;
  Slot& s = slots_[window.slot()];
  std::unique_ptr<WindowRecord> record = std::move(s.record);
  // A slot whose generations are used up is never handed out again.
  if (s.generation != 0xFFFF) free_.push_back(window.slot());
  topLevel.erase(std::remove(topLevel.begin(), topLevel.end(), window), topLevel.end());
  if (focus == window) focus = nullptr;
  if (active == window) active = nullptr;
  if (capture == window) capture = nullptr;
  return record;
}

// The pointers are valid only while the caller holds the lock. They come in slot order, not
// z-order.
std::vector<WindowRecord*> Registry::windowsOfThread(uint32_t thread) {
  std::vector<WindowRecord*> out;
  for (Slot& s : slots_) {
    if (s.record && s.record->queue->thread() == thread) out.push_back(s.record.get());
  }
  return out;
}

std::shared_ptr<ClassRecord> Registry::findClass(std::string_view name) {
  auto it = classes.find(lowerName(name));
  return it == classes.end() ? nullptr : it->second;
}

WindowHandle Registry::root(WindowHandle window) { return rootLocked(*this, window); }

// Children and unknown handles are ignored. The group grows while it is scanned, so popups owned
// by owned popups join it too. Each member is then inserted at the top of its band, so later
// members land above earlier ones. Example: T owns P1 below P2, the group is [T, P1, P2], and the
// front of topLevel becomes P2, P1, T.
void Registry::raise(WindowHandle window) {
  WindowRecord* r = find(window);
  if (!r || r->isChild()) return;
  // The window and what it owns move up together, the owned ones above it.
  std::vector<WindowHandle> group{window};
  for (size_t i = 0; i < group.size(); ++i) collectOwned(*this, group[i], group);
  for (WindowHandle h : group) topLevel.erase(std::remove(topLevel.begin(), topLevel.end(), h), topLevel.end());
  for (WindowHandle h : group) {
    WindowRecord* g = find(h);
    const bool topmost = g && (g->exStyle & WS_EX_TOPMOST);
    // The top of its band: topmost windows stay above the others.
    auto at = topLevel.begin();
    // A window that is not topmost skips past the leading run of topmost windows; a topmost one
    // goes to the very front.
    if (!topmost) {
      while (at != topLevel.end()) {
        WindowRecord* o = find(*at);
        if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
        ++at;
      }
    }
    topLevel.insert(at, h);
  }
}

// This gives the screen position of the client area's top-left. A child's rect is offset by its
// parent's client origin, recursively, while a popup is not offset by its owner. Example: a
// top-level at (100, 50) with frame 4 and caption 20 gives (104, 74); its frameless child at (10,
// 10) gives (114, 84).
PixelPoint Registry::clientOrigin(const WindowRecord& record) {
  const PixelRect area = record.clientArea();
  PixelPoint origin{record.rect.left + area.left, record.rect.top + area.top};
  if (record.isChild()) {
    if (WindowRecord* parent = find(record.parent)) {
      const PixelPoint p = clientOrigin(*parent);
      origin.x += p.x;
      origin.y += p.y;
    }
  }
  return origin;
}

// The buffer is reused while its size matches the client area. Otherwise a new one is made and the
// overlapping part of each row is copied at 3 bytes a pixel. The notifier captures the handle, not
// the record, so a buffer that outlives its window notifies nothing, because root() no longer
// finds it.
std::shared_ptr<FrameBuffer> frameBufferOf(WindowRecord& record) {
  const PixelRect area = record.clientArea();
  const int32_t w = area.width(), h = area.height();
  if (record.frameBuffer && record.frameBuffer->width() == w && record.frameBuffer->height() == h) {
    return record.frameBuffer;
  }
  auto buffer = std::make_shared<FrameBuffer>(w, h);
  if (record.frameBuffer) {
    // What fits of the old picture stays.
    FrameBuffer::Access from(*record.frameBuffer);
    FrameBuffer::Access to(*buffer);
    const int32_t rows = std::min(h, record.frameBuffer->height());
    const int32_t bytes = std::min(w, record.frameBuffer->width()) * 3;
    for (int32_t y = 0; y < rows; ++y) std::memcpy(to.row(y), from.row(y), static_cast<size_t>(bytes));
    to.markDirty({0, 0, w, h});
  }
  const WindowHandle window = record.handle;
  buffer->setDirtyNotifier([window] { notifyChanged(window); });
  record.frameBuffer = buffer;
  return buffer;
}

// The root is looked up under the lock, and the backend is told only after the lock is released.
// An unknown window tells it nothing.
void notifyChanged(WindowHandle window) {
  WindowHandle root;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    root = reg.root(window);
  }
  if (root) windowBackend().changed(root);
}

// The procedure is read under the lock and called after it is released, so the procedure may call
// back into the registry. A gone window gives 0, and a null procedure falls back to defWindowProc.
intptr_t callProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowProc procedure = nullptr;
  if (!withRecordOrError(window, false, [&](Registry&, WindowRecord& r) {
        procedure = r.procedure;
        return true;
      })) {
    return 0;
  }
  return procedure ? procedure(window, message, wParam, lParam) : defWindowProc(window, message, wParam, lParam);
}

}  // namespace window_detail

// The name is keyed case-insensitively. Both an empty name and a duplicate fail with
// kErrorClassExists. The class description is stored as a copy.
bool registerClass(const WindowClass& windowClass) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  const std::string key = lowerName(windowClass.name);
  if (key.empty() || reg.classes.contains(key)) {
    setLastError(kErrorClassExists);
    return false;
  }
  auto record = std::make_shared<ClassRecord>();
  record->description = windowClass;
  reg.classes[key] = record;
  setLastError(kErrorSuccess);
  return true;
}

// Unlike registerClass, this sets no last error and accepts an empty name. The builtIn flag keeps
// unregisterClass from removing the class.
bool registerSystemClass(const WindowClass& windowClass) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  const std::string key = lowerName(windowClass.name);
  if (reg.classes.contains(key)) return false;
  auto record = std::make_shared<ClassRecord>();
  record->description = windowClass;
  record->builtIn = true;
  reg.classes[key] = record;
  return true;
}

// A built-in class is reported as not existing. A class with live windows cannot be removed,
// because its count goes down only in destroyWindow.
bool unregisterClass(std::string_view name) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  auto it = reg.classes.find(lowerName(name));
  if (it == reg.classes.end() || it->second->builtIn) {
    setLastError(kErrorClassDoesNotExist);
    return false;
  }
  if (it->second->windows > 0) {
    setLastError(kErrorClassHasWindows);
    return false;
  }
  reg.classes.erase(it);
  return true;
}

// Checks, placement and registration happen under the lock. WM_NCCREATE and WM_CREATE are sent
// after it is released, and visibility is applied last. kUseDefault gives position 0 and size 640
// by 480, and a negative size is clamped to 0.
WindowHandle createWindow(const CreateWindowParams& params) {
  Registry& reg = Registry::instance();
  // The window belongs to the calling thread's queue, and only that thread may destroy it.
  std::shared_ptr<MessageQueue> queue = threadQueue();
  const bool onDisplay = windowBackend().showsWindows();
  WindowHandle handle;
  CreateStruct create;
  {
    std::lock_guard lock(reg.mutex);
    std::shared_ptr<ClassRecord> windowClass = reg.findClass(params.className);
    if (!windowClass) {
      setLastError(kErrorCannotFindClass);
      return nullptr;
    }
    WindowRecord* parent = nullptr;
    if (params.parent) {
      parent = reg.find(params.parent);
      if (!parent) {
        setLastError(kErrorInvalidWindowHandle);
        return nullptr;
      }
    }
    const bool child = (params.style & WS_CHILD) != 0;
    if (child && !parent) {
      setLastError(kErrorInvalidParameter);
      return nullptr;
    }
    if (reg.full()) {
      setLastError(kErrorNotEnoughMemory);
      return nullptr;
    }
    auto record = std::make_unique<WindowRecord>();
    record->windowClass = windowClass;
    record->title = std::string(params.title);
    record->style = params.style & ~WS_VISIBLE;
    record->exStyle = params.exStyle;
    const int32_t x = params.x == kUseDefault ? 0 : params.x;
    const int32_t y = params.y == kUseDefault ? 0 : params.y;
    // Example: x and width both kUseDefault and height 100 give the rect {0, 0, 640, 100}; a width
    // of -5 would give a width of 0.
    const int32_t w = params.width == kUseDefault ? 640 : std::max(params.width, 0);
    const int32_t h = params.height == kUseDefault ? 480 : std::max(params.height, 0);
    record->rect = {x, y, x + w, y + h};
    // A popup is owned by its owner's top-level window when a child is named.
    record->parent = child ? params.parent : (parent ? (parent->isChild() ? reg.root(params.parent) : params.parent) : nullptr);
    // A popup is drawn over its owner's root, so over a root that the display does not show
    // (hidden, not shown yet, being destroyed) no one would see it, nor answer a box or a dialog:
    // there it is a window of its own, still owned (disabled with, destroyed with its owner).
    if (!child && record->parent && onDisplay) {
      const WindowRecord* ownerRoot = reg.find(reg.root(record->parent));
      record->standsAlone = !ownerRoot || !ownerRoot->visible() || ownerRoot->destroying;
    }
    record->id = params.id;
    record->procedure = windowClass->description.procedure;
    record->queue = queue;
    WindowRecord& added = reg.add(std::move(record));
    // unregisterClass checks this count, and destroyWindow decrements it.
    ++windowClass->windows;
    handle = added.handle;
    if (child) {
      parent->children.push_back(handle);  // below the earlier siblings: creation is tab order
    } else {
      reg.topLevel.push_back(handle);
      reg.raise(handle);
    }
    create = {params.param, params.parent, params.id, x, y, w, h, params.style, params.exStyle,
              added.title, windowClass->description.name};
  }
  // Strings the procedure may read stay put: the record keeps its own copies until these calls end.
  std::string title(params.title), name(create.className);
  create.title = title;
  create.className = name;
  // A zero from WM_NCCREATE cancels creation; defWindowProc answers 1. For WM_CREATE, only -1
  // cancels.
  if (!callProcedure(handle, WM_NCCREATE, 0, reinterpret_cast<intptr_t>(&create))) {
    destroyWindow(handle);
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  // The procedure may have destroyed the window itself. In that case nullptr comes back and the
  // last error is left as it was.
  if (!isWindow(handle)) return nullptr;
  if (callProcedure(handle, WM_CREATE, 0, reinterpret_cast<intptr_t>(&create)) == -1) {
    destroyWindow(handle);
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  if (!isWindow(handle)) return nullptr;
  if (params.style & WS_VISIBLE) showWindow(handle, SW_SHOW);
  notifyChanged(handle);
  setLastError(kErrorSuccess);
  return handle;
}

namespace {

// Sends WM_DESTROY to a window and then its children, depth first, collecting the tree.
void sendDestroy(WindowHandle window, std::vector<WindowHandle>& tree) {
  // The children list is copied under the lock before WM_DESTROY is sent, so a procedure that
  // changes the list does not disturb the walk. A parent hears WM_DESTROY before its children, and
  // tree is filled in that pre-order.
  std::vector<WindowHandle> children;
  const bool found = withRecord(window, false, [&](Registry& reg, WindowRecord& r) {
    r.style &= ~WS_VISIBLE;
    PaintCount::refresh(reg, r);
    children = r.children;
    if (reg.capture == window) reg.capture = nullptr;
    return true;
  });
  if (!found) return;
  tree.push_back(window);
  callProcedure(window, WM_DESTROY, 0, 0);
  for (WindowHandle child : children) sendDestroy(child, tree);
}

}  // namespace

bool destroyWindow(WindowHandle window) {
  std::vector<WindowHandle> owned;
  WindowHandle root;
  // Set when the call ends here: the window is not there, not this thread's, or already going.
  const std::optional<bool> ended =
      withRecordOrError(window, false, [&](Registry& reg, WindowRecord& r) -> std::optional<bool> {
        // Only the thread that made the window may destroy it. A repeated call while destruction
        // is under way returns true and does nothing more.
        if (r.queue->thread() != currentThreadId()) {
          setLastError(kErrorAccessDenied);
          return false;
        }
        if (r.destroying) return true;
        r.destroying = true;
        // Only a non-child collects what it owns, and only directly owned popups. Each owned
        // popup's own destroyWindow then handles the popups it owns.
        if (!r.isChild()) collectOwned(reg, window, owned);
        root = reg.root(window);
        return std::nullopt;
      });
  if (ended) return *ended;
  // The list runs lowest first, so walking it in reverse destroys the topmost owned popup first.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) destroyWindow(*it);
  std::vector<WindowHandle> tree;
  sendDestroy(window, tree);
  // The reverse of the pre-order sends WM_NCDESTROY to children before their parents.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) callProcedure(*it, WM_NCDESTROY, 0, 0);
  std::vector<std::unique_ptr<WindowRecord>> freed;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    for (WindowHandle h : tree) {
      WindowRecord* r = reg.find(h);
      // A window that a message handler already removed is skipped.
      if (!r) continue;
      if (r->isChild()) {
        if (WindowRecord* parent = reg.find(r->parent)) {
          auto& siblings = parent->children;
          siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
        }
      }
      PaintCount::forget(*r);
      --r->windowClass->windows;
      // The buffer may outlive the record, for example in a Window that holds it. Cutting the
      // notifier stops drawing into it from reaching a handle that is gone.
      if (r->frameBuffer) r->frameBuffer->setDirtyNotifier(nullptr);
      freed.push_back(reg.remove(h));
    }
  }
  // Extensions go outside the lock: they may own windows or layers of their own.
  freed.clear();
  // When the window had a different root, that root is redrawn. A root itself is no longer in the
  // registry, so notifyChanged would find nothing, and the backend is told with the handle
  // directly.
  if (root && root != window) {
    notifyChanged(root);
  } else {
    windowBackend().changed(window);
  }
  return true;
}

bool isWindow(WindowHandle window) {
  return withRecord(window, false, [](Registry&, WindowRecord&) { return true; });
}

// The same null rule as callProcedure, but for a given procedure, such as an earlier one returned
// by setWindowLong with GWLP_WNDPROC.
intptr_t callWindowProc(WindowProc procedure, WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : defWindowProc(window, message, wParam, lParam);
}

intptr_t defWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_CLOSE:
      destroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // The mask drops the low four bits of wParam, so a request whose low bits are set still
      // counts as SC_CLOSE.
      if ((wParam & 0xFFF0) == SC_CLOSE) sendMessage(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window the key came to (a dialog, not its owner).
      if (wParam == VK_F4 && (lParam & (1 << 29))) {
        WindowHandle top = window;
        while ((getWindowLong(top, GWL_STYLE) & WS_CHILD) && parentOf(top)) top = parentOf(top);
        postMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_PAINT: {
      PaintStruct paint = beginPaint(window);
      endPaint(window, paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      // The class background is unpacked with bits 16 to 23 first, then 8 to 15, then 0 to 7;
      // 0x336699 writes 0x33, 0x66, 0x99 into every pixel. Without a background, 0 is returned and
      // nothing is drawn.
      std::optional<uint32_t> colour;
      std::shared_ptr<FrameBuffer> buffer;
      const bool found = withRecord(window, false, [&](Registry&, WindowRecord& r) {
        colour = r.windowClass->description.background;
        if (colour) buffer = window_detail::frameBufferOf(r);
        return true;
      });
      if (!found || !colour) return 0;
      FrameBuffer::Access access(*buffer);
      for (int32_t y = 0; y < buffer->height(); ++y) {
        uint8_t* p = access.row(y);
        for (int32_t x = 0; x < buffer->width(); ++x, p += 3) {
          p[0] = static_cast<uint8_t>(*colour >> 16);
          p[1] = static_cast<uint8_t>(*colour >> 8);
          p[2] = static_cast<uint8_t>(*colour);
        }
      }
      access.markDirty({0, 0, buffer->width(), buffer->height()});
      return 1;
    }
    case WM_SETTEXT:
      return setWindowText(window, lParam ? reinterpret_cast<const char*>(lParam) : "") ? 1 : 0;
    case WM_GETTEXT: {
      // wParam is the buffer size including the terminator, and the text is cut to wParam - 1
      // bytes. Example: with "Hello" and wParam 4, the buffer gets "Hel" plus the terminator and 3
      // is returned.
      if (wParam == 0 || !lParam) return 0;
      const std::string text = windowText(window);
      const size_t n = std::min<size_t>(text.size(), wParam - 1);
      std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return static_cast<intptr_t>(n);
    }
    case WM_GETTEXTLENGTH:
      // The length is in bytes.
      return static_cast<intptr_t>(windowText(window).size());
    case WM_MOUSEWHEEL: {
      // A child hands the wheel on to its parent.
      const WindowHandle parent = parentOf(window);
      // Only a window with WS_CHILD passes the wheel on; a popup does not pass it to its owner.
      if (parent && (getWindowLong(window, GWL_STYLE) & WS_CHILD)) return sendMessage(parent, message, wParam, lParam);
      return 0;
    }
    case WM_SETCURSOR:
      // Over the client area the pointer is the arrow unless the window shows one of its own.
      if (loWord(static_cast<uint64_t>(lParam)) == HTCLIENT) {
        setCursor(IDC_ARROW);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

std::string className(WindowHandle window) {
  return withRecord(window, std::string(),
                    [](Registry&, WindowRecord& r) { return r.windowClass->description.name; });
}

// For a popup this returns its owner.
WindowHandle parentOf(WindowHandle window) {
  return withRecord(window, WindowHandle(), [](Registry&, WindowRecord& r) { return r.parent; });
}

WindowHandle rootOf(WindowHandle window) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  return reg.root(window);
}

// Only direct children are searched, in creation order, and the first one with the id wins.
WindowHandle childById(WindowHandle parent, intptr_t id) {
  return withRecord(parent, WindowHandle(), [&](Registry& reg, WindowRecord& r) -> WindowHandle {
    for (WindowHandle child : r.children) {
      WindowRecord* c = reg.find(child);
      if (c && c->id == id) return child;
    }
    return nullptr;
  });
}

std::vector<WindowHandle> childrenOf(WindowHandle parent) {
  return withRecord(parent, std::vector<WindowHandle>{}, [](Registry&, WindowRecord& r) { return r.children; });
}

// Only directly owned popups are listed, lowest of the z-order first.
std::vector<WindowHandle> ownedPopups(WindowHandle owner) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  std::vector<WindowHandle> out;
  collectOwned(reg, owner, out);
  return out;
}

// The search runs from the top of the z-order down, so the topmost match wins. Windows being
// destroyed are skipped. Class names compare case-insensitively and titles exactly. Children never
// match.
WindowHandle findOwnWindow(std::string_view windowClass, std::string_view title) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  const std::string wanted = lowerName(windowClass);
  for (WindowHandle h : reg.topLevel) {
    WindowRecord* r = reg.find(h);
    if (!r || r->destroying) continue;
    if (!wanted.empty() && lowerName(r->windowClass->description.name) != wanted) continue;
    if (!title.empty() && r->title != title) continue;
    return h;
  }
  return nullptr;
}

// This process's windows are tried before the backend is asked for another process's window.
WindowHandle findWindow(std::string_view windowClass, std::string_view title) {
  if (WindowHandle own = findOwnWindow(windowClass, title)) return own;
  return windowBackend().findWindowOfOtherProcess(windowClass, title);
}

// An index other than the named ones reads the extra map, where an unset index gives 0.
intptr_t getWindowLong(WindowHandle window, int32_t index) {
  return withRecordOrError(window, intptr_t{0}, [&](Registry&, WindowRecord& r) -> intptr_t {
    switch (index) {
      case GWL_STYLE:
        return static_cast<intptr_t>(r.style);
      case GWL_EXSTYLE:
        return static_cast<intptr_t>(r.exStyle);
      case GWLP_USERDATA:
        return r.userData;
      case GWLP_ID:
        return r.id;
      case GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(r.procedure);
      default: {
        auto it = r.extra.find(index);
        return it == r.extra.end() ? 0 : it->second;
      }
    }
  });
}

// The previous value is returned. Only GWL_STYLE and GWL_EXSTYLE bump the version and notify the
// backend; the other fields change silently.
intptr_t setWindowLong(WindowHandle window, int32_t index, intptr_t value) {
  intptr_t previous = 0;
  uint32_t styleBefore = 0;
  // False when the call ends with the lock: no window, or a field a backend does not show.
  const bool shown = withRecordOrError(window, false, [&](Registry& reg, WindowRecord& r) {
    switch (index) {
      case GWL_STYLE:
        previous = static_cast<intptr_t>(r.style);
        styleBefore = r.style;
        // Visibility and enabling go through their own calls below.
        r.style = (static_cast<uint32_t>(value) & ~(WS_VISIBLE | WS_DISABLED)) | (r.style & (WS_VISIBLE | WS_DISABLED));
        ++r.version;
        return true;
      case GWL_EXSTYLE:
        previous = static_cast<intptr_t>(r.exStyle);
        r.exStyle = static_cast<uint32_t>(value);
        // A change of WS_EX_TOPMOST moves the window, and what it owns, into its new band.
        if (!r.isChild()) reg.raise(window);
        ++r.version;
        return true;
      case GWLP_USERDATA:
        previous = std::exchange(r.userData, value);
        return false;
      case GWLP_ID:
        previous = std::exchange(r.id, value);
        return false;
      case GWLP_WNDPROC:
        previous = reinterpret_cast<intptr_t>(r.procedure);
        r.procedure = reinterpret_cast<WindowProc>(value);
        return false;
      default:
        // A missing index is created, so the previous value reported is 0.
        previous = std::exchange(r.extra[index], value);
        return false;
    }
  });
  if (!shown) return previous;
  if (index == GWL_STYLE) {
    const uint32_t now = static_cast<uint32_t>(value);
    if ((now ^ styleBefore) & WS_DISABLED) enableWindow(window, !(now & WS_DISABLED));
    if ((now ^ styleBefore) & WS_VISIBLE) showWindow(window, (now & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
  }
  notifyChanged(window);
  return previous;
}

std::string windowText(WindowHandle window) {
  return withRecord(window, std::string(), [](Registry&, WindowRecord& r) { return r.title; });
}

bool setWindowText(WindowHandle window, std::string_view text) {
  const bool found = withRecordOrError(window, false, [&](Registry&, WindowRecord& r) {
    r.title = std::string(text);
    ++r.version;
    return true;
  });
  if (!found) return false;
  notifyChanged(window);
  return true;
}

// Numbers are handed out in a row from kFirstRegisteredMessage, in the order names are first seen.
// A name in any ASCII case gets its earlier number back, and an empty name gives 0.
uint32_t registerWindowMessage(std::string_view name) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  if (name.empty()) return 0;
  const std::string key = lowerName(name);
  auto it = reg.registeredMessages.find(key);
  if (it != reg.registeredMessages.end()) return it->second;
  const uint32_t number = kFirstRegisteredMessage + static_cast<uint32_t>(reg.registeredMessages.size());
  reg.registeredMessages[key] = number;
  return number;
}

void noteWindowChanged(WindowHandle window) {
  const bool found = withRecord(window, false, [](Registry&, WindowRecord& r) {
    ++r.version;
    return true;
  });
  if (!found) return;
  notifyChanged(window);
}

// False when the window is gone. A null extension removes the current one.
bool setWindowExtension(WindowHandle window, std::shared_ptr<WindowExtension> extension) {
  // The old extension is let go once the lock is released.
  std::shared_ptr<WindowExtension> old;
  return withRecord(window, false, [&](Registry&, WindowRecord& r) {
    old = std::exchange(r.extension, std::move(extension));
    return true;
  });
}

// The returned pointer keeps the extension alive even after the window is destroyed.
std::shared_ptr<WindowExtension> windowExtension(WindowHandle window) {
  return withRecord(window, std::shared_ptr<WindowExtension>(), [](Registry&, WindowRecord& r) { return r.extension; });
}

namespace {

const char kPlainClass[] = "LayerPlainWindow";

void registerPlainClass() {
  // The class is registered once, on the first construction. As a built-in, unregisterClass cannot
  // remove it.
  static const bool registered = registerSystemClass({kPlainClass, 0, nullptr, std::nullopt});
  (void)registered;
}

}  // namespace

// The window is a hidden, unowned popup at (0, 0) whose whole rect, frame included, is clientWidth
// by clientHeight. If creation fails, a detached buffer of that size still gives drawing a target.
Window::Window(int32_t clientWidth, int32_t clientHeight) {
  registerPlainClass();
  CreateWindowParams params;
  params.className = kPlainClass;
  params.style = WS_POPUP;
  params.x = 0;
  params.y = 0;
  params.width = clientWidth;
  params.height = clientHeight;
  handle_ = createWindow(params);
  frameBuffer_ = handle_ ? platform::frameBufferOf(handle_) : std::make_shared<FrameBuffer>(clientWidth, clientHeight);
}

Window::~Window() {
  if (handle_) destroyWindow(handle_);
}

}  // namespace platform
