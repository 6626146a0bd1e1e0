#include "platform/window/layer_host.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cfloat>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/fonts/font.h"
#include "platform/sync/thread.h"
#include "platform/text/cp932.h"
#include "platform/window/message_loop.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_internal.h"

namespace platform {

using namespace window_detail;

namespace {

std::mutex& imguiLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The font atlas every context shares: the IPA face at the sizes asked for, with the glyphs of
// every character noted so far. Under the ImGui lock.
struct Fonts {
  ImFontAtlas atlas;
  std::set<ImWchar> characters;
  std::set<int32_t> sizes{12};
  std::map<int32_t, ImFont*> bySize;
  bool dirty = true;
  uint64_t version = 0;
  std::string file;
  std::vector<ImWchar> ranges;

  Fonts() {
    for (ImWchar c = 0x20; c < 0x7F; ++c) characters.insert(c);
    characters.insert(0xFFFD);
    LogFont face;
    face.height = -12;
    face.charSet = SHIFTJIS_CHARSET;
    face.setFace(kDefaultFaceName);
    if (std::unique_ptr<Font> font = Font::create(face)) file = font->file();
  }

  static Fonts& instance() {
    static Fonts* fonts = new Fonts;
    return *fonts;
  }

  // True when a character was new.
  bool note(std::u16string_view text) {
    bool added = false;
    for (char16_t c : text) {
      if (c >= 0x20 && characters.insert(static_cast<ImWchar>(c)).second) added = true;
    }
    if (added) dirty = true;
    return added;
  }

  void rebuild() {
    if (!dirty) return;
    atlas.Clear();
    bySize.clear();
    // Ranges are pairs of first and last code points, closed by 0.
    ranges.clear();
    for (auto it = characters.begin(); it != characters.end();) {
      ImWchar first = *it, last = *it;
      for (++it; it != characters.end() && *it == last + 1; ++it) last = *it;
      ranges.push_back(first);
      ranges.push_back(last);
    }
    ranges.push_back(0);
    for (int32_t size : sizes) {
      ImFontConfig config;
      config.OversampleH = 1;
      config.OversampleV = 1;
      config.PixelSnapH = true;
      ImFont* font = nullptr;
      if (!file.empty()) font = atlas.AddFontFromFileTTF(file.c_str(), static_cast<float>(size), &config, ranges.data());
      if (!font) {
        config.SizePixels = static_cast<float>(size);
        font = atlas.AddFontDefault(&config);
      }
      bySize[size] = font;
    }
    atlas.Build();
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(kFontTexture)));
    dirty = false;
    ++version;
  }

  ImFont* font(int32_t size) {
    if (!sizes.contains(size)) {
      sizes.insert(size);
      dirty = true;
    }
    auto it = bySize.find(size);
    if (it != bySize.end()) return it->second;
    return bySize.empty() ? nullptr : bySize.begin()->second;
  }
};

void applyClassicStyle(ImGuiStyle& style) {
  ImGui::StyleColorsLight(&style);
  style.WindowPadding = {0, 0};
  style.WindowBorderSize = 0;
  style.WindowRounding = 0;
  style.FrameRounding = 0;
  style.FrameBorderSize = 1;
  style.FramePadding = {3, 1};
  style.ItemSpacing = {4, 4};
  style.ItemInnerSpacing = {4, 2};
  style.GrabRounding = 0;
  style.GrabMinSize = 8;
  style.ScrollbarRounding = 0;
  style.TabRounding = 0;
  style.AntiAliasedLines = false;
  style.AntiAliasedFill = false;
  style.AntiAliasedLinesUseTex = false;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = {0, 0, 0, 1};
  c[ImGuiCol_TextDisabled] = {0.43f, 0.43f, 0.43f, 1};
  c[ImGuiCol_WindowBg] = {0.94f, 0.94f, 0.94f, 1};
  c[ImGuiCol_Border] = {0.44f, 0.44f, 0.44f, 1};
  c[ImGuiCol_FrameBg] = {1, 1, 1, 1};
  c[ImGuiCol_FrameBgHovered] = {1, 1, 1, 1};
  c[ImGuiCol_FrameBgActive] = {1, 1, 1, 1};
  c[ImGuiCol_Button] = {0.88f, 0.88f, 0.88f, 1};
  c[ImGuiCol_ButtonHovered] = {0.90f, 0.95f, 1.0f, 1};
  c[ImGuiCol_ButtonActive] = {0.80f, 0.89f, 0.98f, 1};
  c[ImGuiCol_CheckMark] = {0, 0, 0, 1};
  c[ImGuiCol_SliderGrab] = {0.0f, 0.47f, 0.84f, 1};
  c[ImGuiCol_SliderGrabActive] = {0.0f, 0.33f, 0.60f, 1};
  c[ImGuiCol_TextSelectedBg] = {0.0f, 0.47f, 0.84f, 0.35f};
}

// The virtual keys ImGui's text fields use.
void mapKeys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = VK_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = VK_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = VK_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = VK_UP;
  io.KeyMap[ImGuiKey_DownArrow] = VK_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = VK_PRIOR;
  io.KeyMap[ImGuiKey_PageDown] = VK_NEXT;
  io.KeyMap[ImGuiKey_Home] = VK_HOME;
  io.KeyMap[ImGuiKey_End] = VK_END;
  io.KeyMap[ImGuiKey_Insert] = VK_INSERT;
  io.KeyMap[ImGuiKey_Delete] = VK_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = VK_BACK;
  io.KeyMap[ImGuiKey_Space] = VK_SPACE;
  io.KeyMap[ImGuiKey_Enter] = VK_RETURN;
  io.KeyMap[ImGuiKey_Escape] = VK_ESCAPE;
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_C] = 'C';
  io.KeyMap[ImGuiKey_V] = 'V';
  io.KeyMap[ImGuiKey_X] = 'X';
  io.KeyMap[ImGuiKey_Y] = 'Y';
  io.KeyMap[ImGuiKey_Z] = 'Z';
}

struct Hosts {
  std::mutex mutex;
  std::map<uint64_t, std::shared_ptr<LayerHost>> byRoot;

  static Hosts& instance() {
    static Hosts* hosts = new Hosts;
    return *hosts;
  }
};

struct InputEvent {
  enum Kind { kMove, kButton, kWheel, kKey, kChar } kind;
  int32_t a = 0;  // button, key or character
  bool down = false;
  PixelPoint point;
  float wheel = 0;
};

// A layer of a frame: a shown popup over the root, lowest first.
struct Layer {
  WindowHandle window;
  PixelRect rect;
  bool enabled = false;
  std::shared_ptr<WindowExtension> extension;
};

// What every window of a tree has changed so far, summed; lock held.
uint64_t treeVersion(Registry& reg, const WindowRecord& record) {
  uint64_t v = record.version * 31 + record.handle.value();
  for (WindowHandle child : record.children) {
    if (WindowRecord* c = reg.find(child)) v += treeVersion(reg, *c);
  }
  return v;
}

std::vector<Layer> layersOf(WindowHandle root, uint64_t* signature = nullptr) {
  return withRecord(root, std::vector<Layer>{}, [&](Registry& reg, WindowRecord& r) {
    std::vector<Layer> layers;
    const PixelPoint origin = reg.clientOrigin(r);
    // A popup without an owner that the layer draws (a dialog, a message box) is its own root: it
    // is the lowest layer over its own client area.
    const bool rootIsView = r.visible() && !r.destroying && dynamic_cast<LayerView*>(r.extension.get()) != nullptr;
    if (rootIsView) {
      layers.push_back({root, r.rect.offset(-origin.x, -origin.y), r.enabled(), r.extension});
      if (signature) *signature = treeVersion(reg, r);
    }
    for (auto it = reg.topLevel.rbegin(); it != reg.topLevel.rend(); ++it) {
      if (*it == root) continue;
      WindowRecord* p = reg.find(*it);
      if (!p || !p->visible() || p->destroying || reg.root(*it) != root) continue;
      if (!p->extension && !p->frameBuffer) continue;
      layers.push_back({*it, p->rect.offset(-origin.x, -origin.y), p->enabled(), p->extension});
      if (signature) *signature = *signature * 1000003 + treeVersion(reg, *p);
    }
    if (signature) *signature = *signature * 1000003 + r.version;
    return layers;
  });
}

void copyDrawData(const ImDrawData* data, LayerDrawing& out) {
  out.lists.clear();
  if (!data) return;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    LayerList copy;
    copy.vertices.reserve(list->VtxBuffer.Size);
    for (const ImDrawVert& v : list->VtxBuffer) copy.vertices.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col});
    copy.indices.assign(list->IdxBuffer.begin(), list->IdxBuffer.end());
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      copy.commands.push_back({cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w,
                               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cmd.TextureId)), cmd.IdxOffset,
                               cmd.ElemCount, cmd.VtxOffset});
    }
    if (!copy.commands.empty()) out.lists.push_back(std::move(copy));
  }
}

}  // namespace

struct LayerHost::State {
  ImGuiContext* context = nullptr;
  uint64_t signature = 0;  // of the layers the last frame drew
  std::deque<InputEvent> events;
  bool requested = true;
  LayerDrawing drawing;
  bool editing = false;
};

ImFont* LayerFrame::font(int32_t pixelSize) { return Fonts::instance().font(pixelSize); }

std::string LayerFrame::text(std::string_view cp932) {
  const std::u16string wide = cp932::toUtf16(cp932);
  Fonts::instance().note(wide);
  return cp932::toUtf8(cp932);
}

void LayerFrame::defer(std::function<void()> action) {
  if (deferred_) deferred_->push_back(std::move(action));
}

std::shared_ptr<LayerHost> LayerHost::of(WindowHandle root) {
  if (!isWindow(root)) return nullptr;
  Hosts& hosts = Hosts::instance();
  std::lock_guard lock(hosts.mutex);
  // Hosts of windows that are gone go with them.
  for (auto it = hosts.byRoot.begin(); it != hosts.byRoot.end();) {
    it = isWindow(WindowHandle::fromValue(it->first)) ? std::next(it) : hosts.byRoot.erase(it);
  }
  std::shared_ptr<LayerHost>& host = hosts.byRoot[root.value()];
  if (!host) host.reset(new LayerHost(root));
  return host;
}

std::shared_ptr<LayerHost> LayerHost::find(WindowHandle root) {
  Hosts& hosts = Hosts::instance();
  std::lock_guard lock(hosts.mutex);
  auto it = hosts.byRoot.find(root.value());
  return it == hosts.byRoot.end() ? nullptr : it->second;
}

LayerHost::LayerHost(WindowHandle root) : root_(root), state_(std::make_unique<State>()) {
  std::lock_guard lock(imguiLock());
  Fonts& fonts = Fonts::instance();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  state_->context = ImGui::CreateContext(&fonts.atlas);
  ImGui::SetCurrentContext(state_->context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  mapKeys(io);
  applyClassicStyle(ImGui::GetStyle());
  ImGui::SetCurrentContext(previous);
}

LayerHost::~LayerHost() {
  std::lock_guard lock(imguiLock());
  ImGui::DestroyContext(state_->context);
}

void LayerHost::mouseMove(PixelPoint point) {
  {
    std::lock_guard lock(imguiLock());
    state_->events.push_back({InputEvent::kMove, 0, false, point, 0});
    state_->requested = true;
  }
}

void LayerHost::mouseButton(int button, bool down, PixelPoint point) {
  std::lock_guard lock(imguiLock());
  state_->events.push_back({InputEvent::kButton, button, down, point, 0});
  state_->requested = true;
}

void LayerHost::mouseWheel(float notches) {
  std::lock_guard lock(imguiLock());
  state_->events.push_back({InputEvent::kWheel, 0, false, {}, notches});
  state_->requested = true;
}

void LayerHost::key(uint32_t virtualKey, bool down) {
  std::lock_guard lock(imguiLock());
  state_->events.push_back({InputEvent::kKey, static_cast<int32_t>(virtualKey & 0x1FF), down, {}, 0});
  state_->requested = true;
}

void LayerHost::character(uint32_t unicode) {
  std::lock_guard lock(imguiLock());
  state_->events.push_back({InputEvent::kChar, static_cast<int32_t>(unicode), false, {}, 0});
  state_->requested = true;
}

void LayerHost::requestFrame() {
  std::lock_guard lock(imguiLock());
  state_->requested = true;
}

bool LayerHost::editingText() const {
  std::lock_guard lock(imguiLock());
  return state_->editing;
}

LayerDrawing LayerHost::drawing() const {
  std::lock_guard lock(imguiLock());
  return state_->drawing;
}

void LayerHost::runFrames() {
  // Layers shown, hidden, moved or changed ask for a frame of their own.
  uint64_t signature = 0;
  layersOf(root_, &signature);
  {
    std::lock_guard lock(imguiLock());
    if (signature != state_->signature) state_->requested = true;
  }
  // Events are taken one change a frame; a last frame lets hover and release settle.
  for (int i = 0; i < 256; ++i) {
    bool more;
    {
      std::lock_guard lock(imguiLock());
      more = !state_->events.empty();
      if (!more && !state_->requested) return;
      state_->requested = more;
    }
    frame(true);
    if (!more) return;
  }
}

void LayerHost::frame(bool applyOneEvent) {
  uint64_t signature = 0;
  const std::vector<Layer> layers = layersOf(root_, &signature);
  const PixelRect client = clientRect(root_);
  std::vector<std::function<void()>> deferred;
  {
    std::lock_guard lock(imguiLock());
    Fonts& fonts = Fonts::instance();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(state_->context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {static_cast<float>(std::max(client.width(), 1)), static_cast<float>(std::max(client.height(), 1))};
    io.DeltaTime = 1.0f / 60.0f;
    io.MouseWheel = 0;
    if (applyOneEvent) {
      while (!state_->events.empty()) {
        const InputEvent e = state_->events.front();
        state_->events.pop_front();
        bool change = false;
        switch (e.kind) {
          case InputEvent::kMove:
            io.MousePos = {static_cast<float>(e.point.x), static_cast<float>(e.point.y)};
            break;
          case InputEvent::kButton:
            io.MousePos = {static_cast<float>(e.point.x), static_cast<float>(e.point.y)};
            if (e.a >= 0 && e.a < 5) io.MouseDown[e.a] = e.down;
            change = true;
            break;
          case InputEvent::kWheel:
            io.MouseWheel += e.wheel;
            change = true;
            break;
          case InputEvent::kKey:
            io.KeysDown[e.a] = e.down;
            io.KeyCtrl = io.KeysDown[VK_CONTROL];
            io.KeyShift = io.KeysDown[VK_SHIFT];
            io.KeyAlt = io.KeysDown[VK_MENU];
            change = true;
            break;
          case InputEvent::kChar:
            io.AddInputCharacter(static_cast<unsigned int>(e.a));
            break;
        }
        if (change) break;
      }
    }
    // A character met in the frame rebuilds the atlas and draws the frame again.
    std::vector<std::function<void()>> redrawn;
    for (int attempt = 0; attempt < 3; ++attempt) {
      fonts.rebuild();
      // Only the first pass acts on the input; a pass drawn again for new glyphs only draws.
      std::vector<std::function<void()>>& actions = attempt == 0 ? deferred : redrawn;
      ImGui::NewFrame();
      ImGui::PushFont(fonts.font(12));
      size_t topEnabled = layers.size();
      for (size_t i = layers.size(); i-- > 0;) {
        if (layers[i].enabled) {
          topEnabled = i;
          break;
        }
      }
      for (size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        LayerFrame f;
        f.window = layer.window;
        f.rect = layer.rect;
        f.interactive = i == topEnabled;
        f.deferred_ = &actions;
        ImGui::SetNextWindowPos({static_cast<float>(layer.rect.left), static_cast<float>(layer.rect.top)});
        ImGui::SetNextWindowSize({static_cast<float>(layer.rect.width()), static_cast<float>(layer.rect.height())});
        ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
        if (!f.interactive) flags |= ImGuiWindowFlags_NoInputs;
        char name[40];
        std::snprintf(name, sizeof name, "##layer%llx", static_cast<unsigned long long>(layer.window.value()));
        ImGui::Begin(name, nullptr, flags);
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        if (auto* view = dynamic_cast<LayerView*>(layer.extension.get())) {
          view->buildLayer(f);
        } else {
          // A popup of the program's own draws its frame buffer.
          ImGui::GetWindowDrawList()->AddImage(
              reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(layer.window.value())),
              {static_cast<float>(layer.rect.left), static_cast<float>(layer.rect.top)},
              {static_cast<float>(layer.rect.right), static_cast<float>(layer.rect.bottom)});
        }
        ImGui::End();
      }
      ImGui::PopFont();
      ImGui::Render();
      if (!fonts.dirty) break;
    }
    state_->editing = io.WantTextInput;
    state_->signature = signature;
    state_->drawing.width = client.width();
    state_->drawing.height = client.height();
    copyDrawData(ImGui::GetDrawData(), state_->drawing);
    ImGui::SetCurrentContext(previous);
  }
  for (auto& action : deferred) action();
  windowBackend().changed(root_);
}

void LayerHost::runFramesOfThread() {
  std::vector<std::shared_ptr<LayerHost>> mine;
  {
    Hosts& hosts = Hosts::instance();
    std::lock_guard lock(hosts.mutex);
    const uint32_t thread = currentThreadId();
    for (auto& [root, host] : hosts.byRoot) {
      if (WindowHandle::fromValue(root).threadId() == thread) mine.push_back(host);
    }
  }
  for (auto& host : mine) {
    if (isWindow(host->root())) host->runFrames();
  }
}

float layerTextWidth(std::string_view cp932, int32_t pixelSize) { return layerTextSize(cp932, pixelSize, 0).width; }

LayerTextSize layerTextSize(std::string_view cp932, int32_t pixelSize, float wrapWidth) {
  std::lock_guard lock(imguiLock());
  Fonts& fonts = Fonts::instance();
  fonts.note(cp932::toUtf16(cp932));
  ImFont* font = fonts.font(pixelSize);
  fonts.rebuild();
  font = fonts.font(pixelSize);
  if (!font) return {};
  const std::string utf8 = cp932::toUtf8(cp932);
  const ImVec2 size =
      font->CalcTextSizeA(static_cast<float>(pixelSize), FLT_MAX, wrapWidth, utf8.data(), utf8.data() + utf8.size());
  return {size.x, size.y};
}

TexturePixels layerFontPixels(uint64_t* version) {
  Fonts& fonts = Fonts::instance();
  fonts.rebuild();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  fonts.atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
  if (version) *version = fonts.version;
  return {w, h, w * 4, false, pixels};
}

void withImGuiLock(const std::function<void()>& fn) {
  std::lock_guard lock(imguiLock());
  fn();
}

namespace {

const bool kHooked = [] {
  installBeforeWaitHook(&LayerHost::runFramesOfThread);
  return true;
}();

}  // namespace

}  // namespace platform
