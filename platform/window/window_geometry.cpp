// Where windows are and what of them waits to be painted: rectangles, moves and the z-order, the
// conversions between client and screen points, showing and hiding, update regions and painting.
#include "platform/window/window.h"

#include <algorithm>

#include "platform/window/window_backend.h"
#include "platform/window/window_internal.h"

namespace platform {

using namespace window_detail;

namespace {

// Whether a window and all its parents are shown; lock held.
bool shownWithParents(Registry& reg, const WindowRecord& record) {
  const WindowRecord* r = &record;
  while (r) {
    if (!r->visible()) return false;
    if (!r->isChild()) return true;
    r = reg.find(r->parent);
  }
  return false;
}

void invalidateLocked(Registry& reg, WindowRecord& record, const PixelRect* rect, bool erase) {
  const PixelRect client = record.clientArea().offset(-record.clientArea().left, -record.clientArea().top);
  const PixelRect area = rect ? intersect(*rect, client) : client;
  if (area.empty()) return;
  record.update = unite(record.update, area);
  record.erase = record.erase || erase;
  PaintCount::refresh(reg, record);
}

void invalidateTree(Registry& reg, WindowRecord& record) {
  invalidateLocked(reg, record, nullptr, true);
  for (WindowHandle child : record.children) {
    if (WindowRecord* c = reg.find(child)) invalidateTree(reg, *c);
  }
}

class WindowDrawTarget final : public DrawTarget {
 public:
  explicit WindowDrawTarget(WindowHandle window) : window_(window) {}

  DibSection* acquire() override {
    const bool found = withRecord(window_, false, [&](Registry&, WindowRecord& record) {
      buffer_ = window_detail::frameBufferOf(record);
      return true;
    });
    if (!found) return nullptr;
    access_.emplace(*buffer_);
    return &access_->section();
  }

  void release(const PixelRect& drawn) override {
    access_->markDirty(drawn);
    access_.reset();
    buffer_.reset();
  }

 private:
  const WindowHandle window_;
  std::shared_ptr<FrameBuffer> buffer_;
  std::optional<FrameBuffer::Access> access_;
};

}  // namespace

namespace window_detail {

void PaintCount::refresh(Registry& reg, WindowRecord& record) {
  const bool wants = !record.update.empty() && shownWithParents(reg, record);
  if (wants == record.paintCounted) return;
  record.paintCounted = wants;
  record.queue->addPaint(wants ? 1 : -1);
}

void PaintCount::refreshTree(Registry& reg, WindowRecord& record) {
  refresh(reg, record);
  for (WindowHandle child : record.children) {
    if (WindowRecord* c = reg.find(child)) refreshTree(reg, *c);
  }
}

void PaintCount::forget(WindowRecord& record) {
  if (record.paintCounted) record.queue->addPaint(-1);
  record.paintCounted = false;
}

}  // namespace window_detail

PixelRect windowRect(WindowHandle window) {
  return withRecord(window, PixelRect{}, [](Registry&, WindowRecord& r) { return r.rect; });
}

PixelRect clientRect(WindowHandle window) {
  return withRecord(window, PixelRect{}, [](Registry&, WindowRecord& r) {
    const PixelRect area = r.clientArea();
    return PixelRect{0, 0, area.width(), area.height()};
  });
}

PixelRect screenRect(WindowHandle window) {
  return withRecord(window, PixelRect{}, [](Registry& reg, WindowRecord& r) {
    if (!r.isChild()) return r.rect;
    WindowRecord* parent = reg.find(r.parent);
    if (!parent) return r.rect;
    const PixelPoint origin = reg.clientOrigin(*parent);
    return r.rect.offset(origin.x, origin.y);
  });
}

bool moveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  return setWindowPos(window, ZOrder::kTop, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool setWindowPos(WindowHandle window, ZOrder order, WindowHandle after, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags) {
  bool moved = false, sized = false;
  PixelRect client;
  const bool found = withRecordOrError(window, false, [&](Registry& reg, WindowRecord& r) {
    PixelRect rect = r.rect;
    if (!(flags & SWP_NOMOVE)) rect = rect.offset(x - rect.left, y - rect.top);
    if (!(flags & SWP_NOSIZE)) {
      rect.right = rect.left + std::max(width, 0);
      rect.bottom = rect.top + std::max(height, 0);
    }
    moved = rect.left != r.rect.left || rect.top != r.rect.top;
    sized = rect.width() != r.rect.width() || rect.height() != r.rect.height();
    r.rect = rect;
    if (!(flags & SWP_NOZORDER)) {
      if (r.isChild()) {
        if (WindowRecord* parent = reg.find(r.parent)) {
          auto& siblings = parent->children;
          siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
          auto at = siblings.begin();
          if (order == ZOrder::kBottom) {
            at = siblings.end();
          } else if (order == ZOrder::kAfter) {
            at = std::find(siblings.begin(), siblings.end(), after);
            if (at != siblings.end()) ++at;
          }
          siblings.insert(at, window);
        }
      } else {
        if (order == ZOrder::kTopmost) r.exStyle |= WS_EX_TOPMOST;
        if (order == ZOrder::kNotTopmost) r.exStyle &= ~WS_EX_TOPMOST;
        if (order == ZOrder::kBottom) {
          auto& list = reg.topLevel;
          list.erase(std::remove(list.begin(), list.end(), window), list.end());
          list.push_back(window);
        } else {
          reg.raise(window);
        }
      }
    }
    if (sized && !(flags & SWP_NOREDRAW)) invalidateTree(reg, r);
    ++r.version;
    client = r.clientArea();
    return true;
  });
  if (!found) return false;
  if (flags & SWP_SHOWWINDOW) showWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) showWindow(window, SW_HIDE);
  if (moved) sendMessage(window, WM_MOVE, 0, makeLParam(x, y));
  if (sized) sendMessage(window, WM_SIZE, 0, makeLParam(client.width(), client.height()));
  notifyChanged(window);
  return true;
}

PixelPoint clientToScreen(WindowHandle window, PixelPoint point) {
  return withRecord(window, point, [&](Registry& reg, WindowRecord& r) {
    const PixelPoint origin = reg.clientOrigin(r);
    return PixelPoint{point.x + origin.x, point.y + origin.y};
  });
}

PixelPoint screenToClient(WindowHandle window, PixelPoint point) {
  return withRecord(window, point, [&](Registry& reg, WindowRecord& r) {
    const PixelPoint origin = reg.clientOrigin(r);
    return PixelPoint{point.x - origin.x, point.y - origin.y};
  });
}

PixelRect adjustWindowRect(const PixelRect& client, uint32_t style) {
  const int32_t frame = frameOf(style);
  return {client.left - frame, client.top - frame - captionOf(style), client.right + frame, client.bottom + frame};
}

bool showWindow(WindowHandle window, int32_t command) {
  bool wasVisible = false;
  bool activate = false;
  const bool found = withRecordOrError(window, false, [&](Registry& reg, WindowRecord& r) {
    wasVisible = r.visible();
    if (command == SW_HIDE) {
      r.style &= ~WS_VISIBLE;
    } else {
      r.style |= WS_VISIBLE;
      if (!wasVisible) invalidateTree(reg, r);
      activate = !r.isChild() && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                 command != SW_SHOWMINIMIZED && command != SW_MINIMIZE;
      if (!r.isChild()) reg.raise(window);
    }
    if (command == SW_HIDE && reg.capture && reg.root(reg.capture) == window) reg.capture = nullptr;
    PaintCount::refreshTree(reg, r);
    ++r.version;
    return true;
  });
  if (!found) return false;
  if (activate) setActiveWindow(window);
  notifyChanged(window);
  return wasVisible;
}

bool isWindowVisible(WindowHandle window) {
  return withRecord(window, false, [](Registry& reg, WindowRecord& r) { return shownWithParents(reg, r); });
}

bool invalidateRect(WindowHandle window, const PixelRect* rect, bool erase) {
  return withRecord(window, false, [&](Registry& reg, WindowRecord& r) {
    invalidateLocked(reg, r, rect, erase);
    return true;
  });
}

bool validateRect(WindowHandle window, const PixelRect* rect) {
  return withRecord(window, false, [&](Registry& reg, WindowRecord& r) {
    if (!rect || (rect->left <= r.update.left && rect->top <= r.update.top && rect->right >= r.update.right &&
                  rect->bottom >= r.update.bottom)) {
      r.update = {};
      r.erase = false;
    }
    PaintCount::refresh(reg, r);
    return true;
  });
}

bool getUpdateRect(WindowHandle window, PixelRect& rect) {
  rect = withRecord(window, PixelRect{}, [](Registry&, WindowRecord& r) { return r.update; });
  return !rect.empty();
}

bool updateWindow(WindowHandle window) {
  PixelRect update;
  if (!isWindow(window)) return false;
  if (getUpdateRect(window, update) && isWindowVisible(window)) callProcedure(window, WM_PAINT, 0, 0);
  return true;
}

std::shared_ptr<FrameBuffer> frameBufferOf(WindowHandle window) {
  return withRecord(window, std::shared_ptr<FrameBuffer>(),
                    [](Registry&, WindowRecord& r) { return window_detail::frameBufferOf(r); });
}

WindowDC::WindowDC(WindowHandle window) : DeviceContext(std::make_shared<WindowDrawTarget>(window)), window_(window) {}

std::unique_ptr<WindowDC> getDC(WindowHandle window) {
  if (!isWindow(window)) return nullptr;
  return std::make_unique<WindowDC>(window);
}

PaintStruct beginPaint(WindowHandle window) {
  PaintStruct paint;
  const bool found = withRecord(window, false, [&](Registry& reg, WindowRecord& r) {
    paint.paint = r.update;
    paint.erase = r.erase;
    r.update = {};
    r.erase = false;
    PaintCount::refresh(reg, r);
    return true;
  });
  if (!found) return paint;
  paint.dc = getDC(window);
  if (paint.erase && paint.dc) {
    paint.erase = callProcedure(window, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(static_cast<DeviceContext*>(paint.dc.get())), 0) == 0;
  }
  return paint;
}

void endPaint(WindowHandle /*window*/, PaintStruct& paint) { paint.dc.reset(); }

bool setWindowFullScreen(WindowHandle window, bool fullScreen) {
  const bool set = withRecord(window, false, [&](Registry&, WindowRecord& r) {
    if (r.isChild()) return false;
    r.fullScreen = fullScreen;
    ++r.version;
    return true;
  });
  if (!set) return false;
  notifyChanged(window);
  return true;
}

bool canShowFullScreen() { return windowBackend().canShowFullScreen(); }

bool isWindowFullScreen(WindowHandle window) {
  return withRecord(window, false, [](Registry&, WindowRecord& r) { return r.fullScreen; });
}

}  // namespace platform
