#include "platform/window/window_backend.h"

#include <mutex>

#include "platform/window/headless.h"
#include "platform/window/window_internal.h"

namespace platform {

using namespace window_detail;

namespace {

struct BeforeWait {
  std::mutex mutex;
  std::function<void()> hook;
};

BeforeWait& beforeWait() {
  static BeforeWait* b = new BeforeWait;
  return *b;
}

class HeadlessBackend final : public WindowBackend {
 public:
  uint32_t threadId() const override { return 0; }
  bool showsWindows() const override { return false; }
  void changed(WindowHandle) override {}
  void waitForQueue(Waitable& queue) override {
    prepareWait();
    Waitable* const objects[] = {&queue};
    waitForMultipleObjects(objects, kInfinite);
  }
  void warpCursor(PixelPoint screen) override {
    // The pointer moves there and the window under it hears of it, as after a real warp.
    WindowHandle root;
    PixelPoint client;
    {
      Registry& reg = Registry::instance();
      std::lock_guard lock(reg.mutex);
      reg.cursor = screen;
      for (WindowHandle h : reg.topLevel) {
        WindowRecord* r = reg.find(h);
        if (!r || !r->visible() || !r->rect.contains(screen.x, screen.y)) continue;
        root = reg.root(h);
        if (WindowRecord* rr = reg.find(root)) {
          const PixelPoint origin = reg.clientOrigin(*rr);
          client = {screen.x - origin.x, screen.y - origin.y};
        }
        break;
      }
    }
    if (root) input::mouseMove(root, client);
  }
  void showCursor(Cursor) override {}
  PixelRect desktop() override {
    std::lock_guard lock(mutex_);
    return desktop_;
  }
  PixelRect workArea() override {
    std::lock_guard lock(mutex_);
    return workArea_;
  }
  void setDesktop(const PixelRect& desktop, const PixelRect& workArea) {
    std::lock_guard lock(mutex_);
    desktop_ = desktop;
    workArea_ = workArea;
  }

 private:
  std::mutex mutex_;
  PixelRect desktop_{0, 0, 1280, 1024};
  PixelRect workArea_{0, 0, 1280, 1024};
};

struct Installed {
  std::mutex mutex;
  WindowBackend* backend = nullptr;
  // Every backend ever installed stays, so a reference taken before a change stays good.
  std::vector<std::unique_ptr<WindowBackend>> kept;
};

Installed& installed() {
  static Installed* i = new Installed;
  return *i;
}

}  // namespace

WindowHandle WindowBackend::findWindowOfOtherProcess(std::string_view, std::string_view) { return nullptr; }

bool WindowBackend::bringForward(WindowHandle) { return false; }

namespace {

// The children with pictures of their own, lowest first, cut to their parents; lock held.
void collectComposed(Registry& reg, const WindowRecord& parent, PixelPoint rootOrigin, const PixelRect& clip,
                     std::vector<ComposedWindow>& out) {
  const PixelPoint origin = reg.clientOrigin(parent);
  for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
    WindowRecord* c = reg.find(*it);
    if (!c || !c->visible()) continue;
    const PixelRect area = c->clientArea();
    const PixelRect place = area.offset(c->rect.left + origin.x - rootOrigin.x, c->rect.top + origin.y - rootOrigin.y);
    const PixelRect inner = intersect(clip, c->rect.offset(origin.x - rootOrigin.x, origin.y - rootOrigin.y));
    if (c->frameBuffer) out.push_back({c->handle, place, intersect(inner, place), c->frameBuffer});
    collectComposed(reg, *c, rootOrigin, inner, out);
  }
}

}  // namespace

std::vector<RootWindowState> rootWindows() {
  std::vector<RootWindowState> roots;
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  for (WindowHandle h : reg.topLevel) {
    WindowRecord* r = reg.find(h);
    if (!r || reg.root(h) != h) continue;
    const PixelRect area = r->clientArea();
    roots.push_back({h, r->version, r->visible() && !r->destroying, r->fullScreen, r->title,
                     r->windowClass->description.name, r->windowClass->description.icon,
                     {r->rect.left, r->rect.top}, {0, 0, area.width(), area.height()}});
  }
  return roots;
}

std::optional<std::vector<ComposedWindow>> composedWindows(WindowHandle root, const PixelRect& clip) {
  return withRecord(root, std::optional<std::vector<ComposedWindow>>(), [&](Registry& reg, WindowRecord& r) {
    std::vector<ComposedWindow> pieces;
    collectComposed(reg, r, reg.clientOrigin(r), clip, pieces);
    return std::optional(std::move(pieces));
  });
}

void wakeOnThreadQueue(std::function<void()> wake) { threadQueue()->setWakeHook(std::move(wake)); }

void notePointerPosition(PixelPoint screen) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  reg.cursor = screen;
}

WindowBackend& windowBackend() {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  if (!i.backend) {
    i.kept.push_back(std::make_unique<HeadlessBackend>());
    i.backend = i.kept.back().get();
  }
  return *i.backend;
}

void installWindowBackend(std::unique_ptr<WindowBackend> backend) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  i.kept.push_back(backend ? std::move(backend) : std::make_unique<HeadlessBackend>());
  i.backend = i.kept.back().get();
}

void installBeforeWaitHook(std::function<void()> hook) {
  BeforeWait& b = beforeWait();
  std::lock_guard lock(b.mutex);
  b.hook = std::move(hook);
}

void prepareWait() {
  std::function<void()> hook;
  {
    BeforeWait& b = beforeWait();
    std::lock_guard lock(b.mutex);
    hook = b.hook;
  }
  if (hook) hook();
}

namespace headless {

void installBackend() {
  if (dynamic_cast<HeadlessBackend*>(&windowBackend()) == nullptr) installWindowBackend(nullptr);
}

void installDesktop(const PixelRect& desktop, const PixelRect& workArea) {
  if (auto* b = dynamic_cast<HeadlessBackend*>(&windowBackend())) b->setDesktop(desktop, workArea);
}

}  // namespace headless
}  // namespace platform
