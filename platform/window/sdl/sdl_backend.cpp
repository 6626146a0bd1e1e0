#include "platform/window/sdl/sdl_backend.h"

#include <SDL.h>
#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/files/path_mapping.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/text/cp932.h"
#include "platform/window/layer_host.h"
#include "platform/window/sdl/sdl_layer_renderer.h"
#include "platform/window/sdl/x11_windows.h"
#include "platform/window/window_backend.h"

namespace platform {


namespace {

std::atomic<uint64_t> gPresents{0};

uint32_t virtualKeyOf(const SDL_Keysym& key) {
  const SDL_Keycode k = key.sym;
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<uint32_t>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<uint32_t>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<uint32_t>(k - SDLK_F1);
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VK_RETURN;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_DELETE:
      return VK_DELETE;
    case SDLK_INSERT:
      return VK_INSERT;
    case SDLK_HOME:
      return VK_HOME;
    case SDLK_END:
      return VK_END;
    case SDLK_PAGEUP:
      return VK_PRIOR;
    case SDLK_PAGEDOWN:
      return VK_NEXT;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
      return VK_MENU;
    case SDLK_APPLICATION:
      return VK_APPS;
    case SDLK_PAUSE:
      return VK_PAUSE;
    default:
      return 0;
  }
}

struct Texture {
  SDL_Texture* texture = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::weak_ptr<FrameBuffer> source;
};

// An SDL window and what it shows.
struct Native {
  WindowHandle root;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  Texture base;
  uint32_t textureFormat = SDL_PIXELFORMAT_BGR24;
  std::map<uint64_t, Texture> textures;  // children and layer windows by handle value
  SDL_Texture* font = nullptr;
  uint64_t fontVersion = UINT64_MAX;
  uint64_t version = 0;
  // Where the window's frame was put: the top-left corner of the root's window rectangle.
  PixelPoint frame{INT32_MIN, INT32_MIN};
  PixelRect client;
  bool visible = false;
  bool fullScreen = false;
  // Full screen made by placing the window over the screen, with no window manager to ask.
  bool placedOverScreen = false;
  std::string title;

  ~Native() {
    for (auto& [id, t] : textures) SDL_DestroyTexture(t.texture);
    if (base.texture) SDL_DestroyTexture(base.texture);
    if (font) SDL_DestroyTexture(font);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
};

// A row of 24-bit pixels (blue, green, red) as 32-bit ones with the same channels and 0xff above
// them (SDL_PIXELFORMAT_RGB888 in memory order).
void bgrRowToXrgb(const uint8_t* in, uint8_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
    const uint32_t p = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | 0xff000000u;
    std::memcpy(out, &p, sizeof p);
  }
}

#if defined(__x86_64__)
// The same, four pixels at a time with a byte shuffle; the last ones, whose 16 bytes read would
// pass the row's end, as above.
__attribute__((target("ssse3"))) void bgrRowToXrgbSsse3(const uint8_t* in, uint8_t* out, int32_t width) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  int32_t x = 0;
  for (; x + 6 <= width; x += 4, in += 12, out += 16) {
    const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(bgr, spread), opaque));
  }
  bgrRowToXrgb(in, out, width - x);
}
#endif

void bgrToXrgb(const uint8_t* from, ptrdiff_t fromStride, uint8_t* to, ptrdiff_t toStride, int32_t width,
               int32_t height) {
  void (*row)(const uint8_t*, uint8_t*, int32_t) = bgrRowToXrgb;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) row = bgrRowToXrgbSsse3;
#endif
  for (int32_t y = 0; y < height; ++y, from += fromStride, to += toStride) row(from, to, width);
}

// Uploads what changed of a frame buffer into its texture, remaking the texture for a new size.
// The texture is in the format given (the window's own, where the renderer takes it), so that
// the 24-bit pixels are converted once here and drawing the texture is a plain copy; a picture
// the buffer holds unconverted is written into the texture itself.
void upload(SDL_Renderer* renderer, uint32_t format, Texture& t, const std::shared_ptr<FrameBuffer>& buffer) {
  const bool remade = !t.texture || t.width != buffer->width() || t.height != buffer->height() || t.source.lock() != buffer;
  if (remade) {
    if (t.texture) SDL_DestroyTexture(t.texture);
    t.width = buffer->width();
    t.height = buffer->height();
    t.source = buffer;
    t.texture = t.width > 0 && t.height > 0
                    ? SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, t.width, t.height)
                    : nullptr;
    if (t.texture) SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_NONE);
  }
  if (!t.texture) return;
  FrameBuffer::Access access(*buffer);
  // A writer of whole pictures may then hand them over unconverted, to be written below.
  access.setShowsXrgb(format == SDL_PIXELFORMAT_RGB888);
  const PixelRect dirty = remade ? PixelRect{0, 0, t.width, t.height} : access.dirty();
  access.takeDirty();
  if (dirty.empty()) return;
  const SDL_Rect rect{dirty.left, dirty.top, dirty.width(), dirty.height()};
  if (FrameBuffer::Picture* picture = access.heldPicture(); picture && format == SDL_PIXELFORMAT_RGB888) {
    // A whole picture, written once, straight into the texture.
    void* to = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t.texture, nullptr, &to, &pitch) != 0) return;
    picture->write(static_cast<uint8_t*>(to), pitch, true);
    SDL_UnlockTexture(t.texture);
    return;
  }
  const uint8_t* from = access.row(dirty.top) + static_cast<size_t>(dirty.left) * 3;
  if (format == SDL_PIXELFORMAT_BGR24) {
    SDL_UpdateTexture(t.texture, &rect, from, buffer->stride());
    return;
  }
  void* to = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(t.texture, &rect, &to, &pitch) != 0) return;
  if (format == SDL_PIXELFORMAT_RGB888) {
    bgrToXrgb(from, buffer->stride(), static_cast<uint8_t*>(to), pitch, rect.w, rect.h);
  } else {
    SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_BGR24, from, buffer->stride(), format, to, pitch);
  }
  SDL_UnlockTexture(t.texture);
}

// The format of a window's textures: the window's own when the renderer takes it and it holds
// 24-bit colour without alpha, the frame buffers' otherwise.
uint32_t textureFormatOf(SDL_Window* window, SDL_Renderer* renderer) {
  const uint32_t own = SDL_GetWindowPixelFormat(window);
  SDL_RendererInfo info;
  if (own == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_ALPHA(own) || SDL_BITSPERPIXEL(own) != 24 ||
      SDL_GetRendererInfo(renderer, &info) != 0) {
    return SDL_PIXELFORMAT_BGR24;
  }
  // The software renderer draws into the window's own surface and takes every format.
  if (info.flags & SDL_RENDERER_SOFTWARE) return own;
  for (uint32_t i = 0; i < info.num_texture_formats; ++i) {
    if (info.texture_formats[i] == own) return own;
  }
  return SDL_PIXELFORMAT_BGR24;
}

// The end signals under drivers with no events to wait for. SDL's handlers of SIGTERM and SIGINT
// only note the signal for its next poll of events, which a wait on the backend's queue never
// makes; a handler in front of SDL's lets SDL note it, then wakes that wait through a pipe that a
// thread of its own reads.
namespace end_signals {

constexpr int kSignals[] = {SIGTERM, SIGINT};
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[std::size(kSignals)];

void onSignal(int signal) {
  const int saved = errno;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] != signal) continue;
    gPrevious[i].sa_handler(signal);
    // SDL's handler puts itself back: this one goes in front of it again.
    struct sigaction self{};
    self.sa_handler = onSignal;
    sigemptyset(&self.sa_mask);
    sigaction(signal, &self, nullptr);
  }
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
  errno = saved;
}

// Once per process; each signal whose handler is SDL's (a plain function) gets this one in front.
void wakeOnEndSignals(std::shared_ptr<Event> wakeup) {
  static std::once_flag once;
  std::call_once(once, [&] {
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    fcntl(gPipe[0], F_SETFL, 0);  // the reader blocks
    Thread::start(
        [wakeup] {
          char byte = 0;
          while (read(gPipe[0], &byte, 1) > 0 || errno == EINTR) wakeup->set();
          return 0u;
        },
        true);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction current{};
      if (sigaction(kSignals[i], nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
          current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) {
        continue;
      }
      gPrevious[i] = current;
      struct sigaction self{};
      self.sa_handler = onSignal;
      sigemptyset(&self.sa_mask);
      sigaction(kSignals[i], &self, nullptr);
    }
  });
}

}  // namespace end_signals

class SdlBackend final : public WindowBackend {
 public:
  SdlBackend()
      : thread_(currentThreadId()),
        wakeEvent_(SDL_RegisterEvents(1)),
        driverWaits_(driverWaitsForEvents()),
        onX11_(driverIs("x11")) {
    wakeup_ = createEvent(false, false);
    if (!driverWaits_) end_signals::wakeOnEndSignals(wakeup_);
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) == 0) desktop_ = {r.x, r.y, r.x + r.w, r.y + r.h};
    if (SDL_GetDisplayUsableBounds(0, &r) == 0) workArea_ = {r.x, r.y, r.x + r.w, r.y + r.h};
    SDL_StartTextInput();
    wakeOnThreadQueue([this] { wake(); });
  }

  uint32_t threadId() const override { return thread_; }
  bool showsWindows() const override { return true; }

  void changed(WindowHandle root) override {
    {
      std::lock_guard lock(mutex_);
      changed_.insert(root.value());
    }
    // A window shown for the first time appears at once rather than at the message loop's next
    // wait, which what the thread does next (a movie's opening, say) may put off.
    if (currentThreadId() == thread_ && !natives_.contains(root.value()) && isWindowVisible(root)) {
      presentChanges();
      return;
    }
    wake();
  }

  void waitForQueue(Waitable& queue) override {
    if (currentThreadId() != thread_) {
      prepareWait();
      Waitable* const objects[] = {&queue};
      waitForMultipleObjects(objects, kInfinite);
      return;
    }
    for (;;) {
      wakePending_ = false;
      SDL_Event e;
      while (SDL_PollEvent(&e)) handle(e);
      runRequests();
      prepareWait();
      reconcile();
      present();
      if (waitForSingleObject(queue, 0) == kWaitObject0) return;
      if (driverWaits_) {
        if (SDL_WaitEvent(&e)) handle(e);
      } else {
        Waitable* const objects[] = {&queue, wakeup_.get()};
        waitForMultipleObjects(objects, kInfinite);
      }
    }
  }

  void warpCursor(PixelPoint screen) override {
    notePointerPosition(screen);
    request([this, screen] {
      for (auto& [id, n] : natives_) {
        if (!n->window || !n->visible) continue;
        const PixelPoint origin = clientToScreen(n->root, {0, 0});
        const PixelRect client = clientRect(n->root);
        const PixelPoint at{screen.x - origin.x, screen.y - origin.y};
        if (!client.contains(at.x, at.y)) continue;
        int ww = 0, wh = 0;
        SDL_GetWindowSize(n->window, &ww, &wh);
        // From the client area's logical pixels to the window's.
        SDL_WarpMouseInWindow(n->window, client.width() ? at.x * ww / client.width() : at.x,
                              client.height() ? at.y * wh / client.height() : at.y);
        input::mouseMove(n->root, at);
        break;
      }
    });
  }

  void showCursor(Cursor cursor) override {
    request([this, cursor] {
      if (cursor == 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
      }
      SDL_ShowCursor(SDL_ENABLE);
      const SDL_SystemCursor id = cursor == IDC_HAND ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW;
      if (!cursors_[id]) cursors_[id] = SDL_CreateSystemCursor(id);
      if (cursors_[id]) SDL_SetCursor(cursors_[id]);
    });
  }

  PixelRect desktop() override {
    std::lock_guard lock(mutex_);
    return desktop_;
  }

  // Other processes' windows are seen on an X display; elsewhere there are none.
  WindowHandle findWindowOfOtherProcess(std::string_view className, std::string_view title) override {
    if (!onX11_) return nullptr;
    const std::string utf8Title = cp932::toUtf8(title);
    return WindowHandle::ofOtherProcess(x11::findMarkedWindow(className, utf8Title));
  }

  bool bringForward(WindowHandle window) override {
    return onX11_ && window.isOfOtherProcess() && x11::activateWindow(window.otherProcessId());
  }

  void presentChanges() {
    reconcile();
    present();
  }

  // The picture last presented, read back from the renderer; on the backend's thread.
  FrameSnapshot readBack(WindowHandle root) {
    presentChanges();
    auto it = natives_.find(root.value());
    if (it == natives_.end() || !it->second->renderer) return {};
    Native& n = *it->second;
    FrameSnapshot shot{n.client.width(), n.client.height(), n.client.width() * 3, {}};
    shot.pixels.resize(static_cast<size_t>(shot.stride) * shot.height);
    const SDL_Rect all{0, 0, shot.width, shot.height};
    if (SDL_RenderReadPixels(n.renderer, &all, SDL_PIXELFORMAT_BGR24, shot.pixels.data(), shot.stride) != 0) return {};
    return shot;
  }

  SDL_Window* sdlWindow(WindowHandle root) {
    reconcile();
    auto it = natives_.find(root.value());
    return it == natives_.end() ? nullptr : it->second->window;
  }
  PixelRect workArea() override {
    std::lock_guard lock(mutex_);
    return workArea_;
  }

  bool canShowFullScreen() override { return !onX11_ || x11::fullScreenWay() != x11::FullScreenWay::kNone; }

 private:
  void wake() {
    if (wakePending_.exchange(true)) return;
    if (!driverWaits_) {
      wakeup_->set();
      return;
    }
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
  }

  // Whether SDL_WaitEvent sleeps until an event comes. The drivers of a window system do; the
  // others (dummy, offscreen) have no events to wait for and poll inside it a thousand times a
  // second, so the backend waits on its own wake-up instead.
  static bool driverWaitsForEvents() {
    for (const char* name : {"x11", "wayland", "windows", "cocoa"}) {
      if (driverIs(name)) return true;
    }
    return false;
  }

  static bool driverIs(const char* name) {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, name) == 0;
  }

  void request(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(work));
    }
    wake();
  }

  void runRequests() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(requests_);
    }
    for (auto& w : work) w();
  }

  WindowHandle rootOfWindow(uint32_t windowId) {
    for (auto& [id, n] : natives_) {
      if (n->window && SDL_GetWindowID(n->window) == windowId) return n->root;
    }
    return nullptr;
  }

  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_MOUSEMOTION:
        if (WindowHandle root = rootOfWindow(e.motion.windowID)) input::mouseMove(root, {e.motion.x, e.motion.y});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        WindowHandle root = rootOfWindow(e.button.windowID);
        if (!root) break;
        input::Button button;
        if (e.button.button == SDL_BUTTON_LEFT) {
          button = input::Button::kLeft;
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
          button = input::Button::kRight;
        } else if (e.button.button == SDL_BUTTON_MIDDLE) {
          button = input::Button::kMiddle;
        } else {
          break;
        }
        input::mouseButton(root, button, e.type == SDL_MOUSEBUTTONDOWN, {e.button.x, e.button.y});
        break;
      }
      case SDL_MOUSEWHEEL: {
        WindowHandle root = rootOfWindow(e.wheel.windowID);
        if (!root || e.wheel.y == 0) break;
        // Away from the user is a positive delta; SDL reports some devices flipped.
        const int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        input::mouseWheel(root, notches * WHEEL_DELTA, cursorInClient(root));
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        WindowHandle root = rootOfWindow(e.key.windowID);
        const uint32_t vk = virtualKeyOf(e.key.keysym);
        if (root && vk) input::key(root, vk, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
      }
      case SDL_TEXTINPUT:
        if (WindowHandle root = rootOfWindow(e.text.windowID)) input::text(root, cp932::fromUtf8(e.text.text));
        break;
      case SDL_DROPFILE: {
        WindowHandle root = rootOfWindow(e.drop.windowID);
        if (root && e.drop.file) {
          const std::string path = programPathOf(e.drop.file);
          if (!path.empty()) input::dropFiles(root, {path}, cursorInClient(root));
        }
        SDL_free(e.drop.file);
        break;
      }
      case SDL_QUIT:
        input::endSession();
        break;
      case SDL_AUDIODEVICEADDED:
      case SDL_AUDIODEVICEREMOVED:
        input::audioDevicesChanged();
        break;
      case SDL_WINDOWEVENT: {
        WindowHandle root = rootOfWindow(e.window.windowID);
        if (!root) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            input::closeRequest(root);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            input::focus(root, true);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            input::focus(root, false);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            input::expose(root);
            changed(root);
            break;
          case SDL_WINDOWEVENT_MOVED:
            movedBySystem(root);
            break;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  }

  PixelPoint cursorInClient(WindowHandle root) {
    const PixelPoint cursor = getCursorPos();
    return screenToClient(root, cursor);
  }

  // A root's window rectangle is its frame's: SDL places and reports the client area, the
  // window manager's frame (none without one) around it.
  static PixelPoint frameBorders(SDL_Window* window) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return {0, 0};
    return {left, top};
  }

  static void placeFrame(Native& n, PixelPoint frame) {
    const PixelPoint borders = frameBorders(n.window);
    SDL_SetWindowPosition(n.window, frame.x + borders.x, frame.y + borders.y);
    n.frame = frame;
  }

  // The user (or the window manager) moved the window: its frame is where the root now stands.
  void movedBySystem(WindowHandle root) {
    auto it = natives_.find(root.value());
    if (it == natives_.end() || it->second->fullScreen) return;
    Native& n = *it->second;
    int x = 0, y = 0;
    SDL_GetWindowPosition(n.window, &x, &y);
    const PixelPoint borders = frameBorders(n.window);
    const PixelPoint frame{x - borders.x, y - borders.y};
    if (n.frame == frame) return;
    n.frame = frame;
    setWindowPos(root, ZOrder::kTop, nullptr, frame.x, frame.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Full screen where a window manager runs is its own; with none the window covers the screen
  // itself (SDL would only note the request, and its picture would be scaled for a screen the
  // window does not cover).
  void showFullScreen(Native& n, bool fullScreen) {
    if (!fullScreen) {
      if (!std::exchange(n.placedOverScreen, false)) SDL_SetWindowFullscreen(n.window, 0);
      return;
    }
    n.placedOverScreen = onX11_ && x11::fullScreenWay() == x11::FullScreenWay::kPlaceItself;
    SDL_Rect screen;
    if (!n.placedOverScreen || SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(n.window), 0), &screen) != 0) {
      n.placedOverScreen = false;
      SDL_SetWindowFullscreen(n.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    SDL_SetWindowPosition(n.window, screen.x, screen.y);
    SDL_SetWindowSize(n.window, screen.w, screen.h);
    SDL_RaiseWindow(n.window);
  }

  static void setIcon(SDL_Window* window, const Icon& icon) {
    if (icon.argb.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height)) return;
    // SDL copies the pixels; the surface only lends them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon.argb.data()), icon.width,
                                                              icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }

  // Brings the SDL windows in line with the roots: made when first shown, moved, sized,
  // retitled, shown, hidden, switched to full screen, and destroyed with their roots.
  void reconcile() {
    const std::vector<RootWindowState> roots = rootWindows();
    std::set<uint64_t> alive;
    for (const RootWindowState& root : roots) {
      alive.insert(root.handle.value());
      auto it = natives_.find(root.handle.value());
      if (it == natives_.end()) {
        if (!root.visible) continue;
        auto n = std::make_unique<Native>();
        n->root = root.handle;
        // Not mapped yet, the window has no frame: a window manager puts its frame there.
        n->window = SDL_CreateWindow(cp932::toUtf8(root.title).c_str(), root.frame.x, root.frame.y,
                                     std::max(root.client.width(), 1), std::max(root.client.height(), 1), SDL_WINDOW_HIDDEN);
        if (!n->window) continue;
        // The frame is composed in memory, so SDL's software renderer draws it into the window's
        // own surface (on X11 a shared-memory image) and no GL library is loaded; an accelerated
        // renderer only where there is no software one.
        n->renderer = SDL_CreateRenderer(n->window, -1, SDL_RENDERER_SOFTWARE);
        if (!n->renderer) n->renderer = SDL_CreateRenderer(n->window, -1, 0);
        if (n->renderer) n->textureFormat = textureFormatOf(n->window, n->renderer);
        // Other processes find the window by its class (a second instance its first); marked
        // once the renderer is made, which may make the system's window anew.
        x11::markWindow(n->window, root.className);
        if (root.icon) setIcon(n->window, *root.icon);
        n->frame = root.frame;
        n->client = root.client;
        n->title = root.title;
        if (n->renderer) SDL_RenderSetLogicalSize(n->renderer, std::max(root.client.width(), 1), std::max(root.client.height(), 1));
        it = natives_.emplace(root.handle.value(), std::move(n)).first;
      }
      Native& n = *it->second;
      if (n.version == root.version) continue;
      n.version = root.version;
      if (n.title != root.title) {
        n.title = root.title;
        SDL_SetWindowTitle(n.window, cp932::toUtf8(root.title).c_str());
      }
      // Back from full screen the window takes its size and place again.
      const bool leftFullScreen = n.fullScreen && !root.fullScreen;
      if (n.fullScreen != root.fullScreen) {
        n.fullScreen = root.fullScreen;
        showFullScreen(n, root.fullScreen);
      }
      if (!n.fullScreen) {
        if (leftFullScreen || !(n.client == root.client)) {
          SDL_SetWindowSize(n.window, std::max(root.client.width(), 1), std::max(root.client.height(), 1));
        }
        if (leftFullScreen || !(n.frame == root.frame)) placeFrame(n, root.frame);
      }
      if (!(n.client == root.client) && n.renderer) {
        SDL_RenderSetLogicalSize(n.renderer, std::max(root.client.width(), 1), std::max(root.client.height(), 1));
      }
      n.client = root.client;
      if (n.visible != root.visible) {
        n.visible = root.visible;
        if (root.visible) {
          SDL_ShowWindow(n.window);
        } else {
          SDL_HideWindow(n.window);
        }
      }
      std::lock_guard lock(mutex_);
      changed_.insert(root.handle.value());
    }
    for (auto it = natives_.begin(); it != natives_.end();) {
      it = alive.contains(it->first) ? std::next(it) : natives_.erase(it);
    }
  }

  void present() {
    std::set<uint64_t> changed;
    {
      std::lock_guard lock(mutex_);
      changed.swap(changed_);
    }
    for (uint64_t id : changed) {
      auto it = natives_.find(id);
      if (it == natives_.end() || !it->second->visible || !it->second->renderer) continue;
      draw(*it->second);
    }
  }

  void draw(Native& n) {
    std::shared_ptr<FrameBuffer> base = frameBufferOf(n.root);
    if (!base) return;
    upload(n.renderer, n.textureFormat, n.base, base);
    const std::optional<std::vector<ComposedWindow>> composed = composedWindows(n.root, {0, 0, base->width(), base->height()});
    if (!composed) return;
    const std::vector<ComposedWindow>& pieces = *composed;
    LayerDrawing drawing;
    if (std::shared_ptr<LayerHost> host = LayerHost::find(n.root)) drawing = host->drawing();
    std::set<uint64_t> used;
    for (const ComposedWindow& p : pieces) {
      upload(n.renderer, n.textureFormat, n.textures[p.window.value()], p.buffer);
      used.insert(p.window.value());
    }
    for (const LayerList& list : drawing.lists) {
      for (const LayerCommand& c : list.commands) {
        if (c.texture == kNoTexture || c.texture == kFontTexture || used.contains(c.texture)) continue;
        if (std::shared_ptr<FrameBuffer> b = frameBufferOf(WindowHandle::fromValue(c.texture))) {
          upload(n.renderer, n.textureFormat, n.textures[c.texture], b);
          used.insert(c.texture);
        }
      }
    }
    for (auto it = n.textures.begin(); it != n.textures.end();) {
      if (used.contains(it->first)) {
        ++it;
      } else {
        SDL_DestroyTexture(it->second.texture);
        it = n.textures.erase(it);
      }
    }
    if (!drawing.empty()) {
      withImGuiLock([&] {
        uint64_t version = 0;
        const TexturePixels font = layerFontPixels(&version);
        if (version == n.fontVersion && n.font) return;
        if (n.font) SDL_DestroyTexture(n.font);
        n.font = SDL_CreateTexture(n.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, font.width, font.height);
        if (n.font) {
          SDL_UpdateTexture(n.font, nullptr, font.pixels, font.stride);
          SDL_SetTextureBlendMode(n.font, SDL_BLENDMODE_BLEND);
        }
        n.fontVersion = version;
      });
    }
    // Textures are drawn opaque: what a child covers wholly (a movie over the game window, say)
    // needs no drawing under it, and the clear none where the client area fills the window.
    const PixelRect all{0, 0, n.client.width(), n.client.height()};
    const auto covers = [&](const Texture& t, PixelPoint at, const PixelRect& clip) {
      const PixelRect drawn = intersect(clip, PixelRect{at.x, at.y, at.x + t.width, at.y + t.height});
      return t.texture && intersect(drawn, all) == all;
    };
    size_t firstPiece = 0;
    bool baseHidden = false;
    for (size_t i = pieces.size(); i-- > 0;) {
      const ComposedWindow& p = pieces[i];
      if (covers(n.textures[p.window.value()], {p.place.left, p.place.top}, p.clip)) {
        firstPiece = i;
        baseHidden = true;
        break;
      }
    }
    int outputWidth = 0, outputHeight = 0;
    const bool unscaled = SDL_GetRendererOutputSize(n.renderer, &outputWidth, &outputHeight) == 0 &&
                          outputWidth == all.width() && outputHeight == all.height();
    if (!unscaled || !(baseHidden || covers(n.base, {0, 0}, all))) {
      SDL_SetRenderDrawColor(n.renderer, 0, 0, 0, 255);
      SDL_RenderClear(n.renderer);
    }
    if (n.base.texture && !baseHidden) {
      const SDL_Rect whole{0, 0, n.base.width, n.base.height};
      SDL_RenderCopy(n.renderer, n.base.texture, nullptr, &whole);
    }
    for (size_t i = firstPiece; i < pieces.size(); ++i) {
      const ComposedWindow& p = pieces[i];
      Texture& t = n.textures[p.window.value()];
      if (!t.texture || p.clip.empty()) continue;
      const SDL_Rect clip{p.clip.left, p.clip.top, p.clip.width(), p.clip.height()};
      SDL_RenderSetClipRect(n.renderer, &clip);
      const SDL_Rect place{p.place.left, p.place.top, t.width, t.height};
      SDL_RenderCopy(n.renderer, t.texture, nullptr, &place);
    }
    SDL_RenderSetClipRect(n.renderer, nullptr);
    renderLayersSdl(n.renderer, drawing, [&](uint64_t id) -> SDL_Texture* {
      if (id == kFontTexture) return n.font;
      auto it = n.textures.find(id);
      return it == n.textures.end() ? nullptr : it->second.texture;
    });
    SDL_RenderPresent(n.renderer);
    ++gPresents;
  }

  const uint32_t thread_;
  const uint32_t wakeEvent_;
  const bool driverWaits_;
  const bool onX11_;
  // Set by wake when the driver's event wait would spin (auto-reset).
  std::shared_ptr<Event> wakeup_;
  std::atomic<bool> wakePending_{false};
  std::mutex mutex_;
  std::set<uint64_t> changed_;
  std::deque<std::function<void()>> requests_;
  PixelRect desktop_{0, 0, 1024, 768};
  PixelRect workArea_{0, 0, 1024, 768};
  // On the backend's thread only.
  std::map<uint64_t, std::unique_ptr<Native>> natives_;
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
};

}  // namespace

bool installSdlBackend() {
  // SDL's quit event then means a signal to end the process, never the close box of the last
  // window, which is the program's to answer.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A window's surface is the system's own picture of it, not a texture of a GL renderer that
  // SDL would otherwise make behind it (and load GL for).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  installWindowBackend(std::make_unique<SdlBackend>());
  return true;
}

uint64_t sdlPresentCount() { return gPresents.load(); }

FrameSnapshot sdlReadBack(WindowHandle root) {
  auto* backend = dynamic_cast<SdlBackend*>(&windowBackend());
  return backend ? backend->readBack(root) : FrameSnapshot{};
}

void sdlPresentChanges() {
  if (auto* backend = dynamic_cast<SdlBackend*>(&windowBackend())) backend->presentChanges();
}

SDL_Window* sdlWindowOf(WindowHandle root) {
  auto* backend = dynamic_cast<SdlBackend*>(&windowBackend());
  return backend ? backend->sdlWindow(root) : nullptr;
}

}  // namespace platform
