#include "platform/window/menu.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <mutex>
#include <utility>

#include "platform/window/layer_host.h"
#include "platform/window/screen.h"
#include "platform/window/window_extension.h"

namespace platform {

namespace {

constexpr char kMenuClass[] = "#32768";
constexpr int32_t kFontSize = 12;
constexpr int32_t kItemHeight = 20;
constexpr int32_t kSeparatorHeight = 8;
constexpr int32_t kBorder = 3;
constexpr int32_t kTextLeft = 22;    // after the room for the check mark
constexpr int32_t kAcceleratorGap = 24;
constexpr int32_t kRightMargin = 18;

std::mutex gResponderLock;
MenuResponder gResponder;

// An item's text split as the menu draws it: the label without "&", the mnemonic's place in it,
// and the accelerator text after the tab.
struct ItemText {
  std::string label;
  std::string accelerator;
  size_t mnemonic = std::string::npos;  // byte offset into label
  char key = 0;                         // the mnemonic's letter, upper case
};

ItemText splitText(const std::string& text) {
  ItemText out;
  const size_t tab = text.find('\t');
  const std::string label = text.substr(0, tab);
  if (tab != std::string::npos) out.accelerator = text.substr(tab + 1);
  for (size_t i = 0; i < label.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(label[i]);
    if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < label.size()) {
      out.label += label.substr(i, 2);
      ++i;
      continue;
    }
    if (label[i] == '&' && i + 1 < label.size()) {
      ++i;
      if (label[i] != '&' && out.mnemonic == std::string::npos) {
        out.mnemonic = out.label.size();
        out.key = static_cast<char>(std::toupper(static_cast<unsigned char>(label[i])));
      }
    }
    out.label += label[i];
  }
  return out;
}

bool selectable(const MenuItem& item) { return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

class MenuView final : public LayerView, public MenuDriver {
 public:
  MenuView(const Menu& menu, uint32_t flags) : menu_(menu), flags_(flags) {
    for (const MenuItem& item : menu_.items) texts_.push_back(splitText(item.text));
  }

  // The size the items need, and each item's rectangle inside the menu.
  PixelRect layout() {
    int32_t labelWidth = 0, acceleratorWidth = 0, y = kBorder;
    rows_.clear();
    for (size_t i = 0; i < menu_.items.size(); ++i) {
      const bool separator = menu_.items[i].flags & MF_SEPARATOR;
      const int32_t h = separator ? kSeparatorHeight : kItemHeight;
      rows_.push_back({kBorder, y, 0, y + h});
      y += h;
      if (separator) continue;
      labelWidth = std::max(labelWidth, static_cast<int32_t>(layerTextWidth(texts_[i].label, kFontSize) + 0.999f));
      if (!texts_[i].accelerator.empty()) {
        acceleratorWidth =
            std::max(acceleratorWidth, static_cast<int32_t>(layerTextWidth(texts_[i].accelerator, kFontSize) + 0.999f));
      }
    }
    labelColumn_ = labelWidth;
    const int32_t width = kBorder + kTextLeft + labelWidth + (acceleratorWidth ? kAcceleratorGap + acceleratorWidth : 0) +
                          kRightMargin + kBorder;
    for (PixelRect& row : rows_) row.right = width - kBorder;
    return {0, 0, width, y + kBorder};
  }

  int32_t itemAt(PixelPoint client) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].contains(client.x, client.y)) return static_cast<int32_t>(i);
    }
    return -1;
  }

  void buildLayer(LayerFrame& frame) override {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = frame.font(kFontSize);
    const float x0 = static_cast<float>(frame.rect.left), y0 = static_cast<float>(frame.rect.top);
    const float x1 = static_cast<float>(frame.rect.right), y1 = static_cast<float>(frame.rect.bottom);
    draw->AddRectFilled({x0, y0}, {x1, y1}, IM_COL32(0xF0, 0xF0, 0xF0, 0xFF));
    draw->AddRect({x0, y0}, {x1, y1}, IM_COL32(0x80, 0x80, 0x80, 0xFF));
    for (size_t i = 0; i < menu_.items.size(); ++i) {
      const MenuItem& item = menu_.items[i];
      const PixelRect r = rows_[i].offset(frame.rect.left, frame.rect.top);
      if (item.flags & MF_SEPARATOR) {
        const float y = r.top + kSeparatorHeight / 2.0f;
        draw->AddLine({r.left + 2.0f, y}, {r.right - 2.0f, y}, IM_COL32(0xA0, 0xA0, 0xA0, 0xFF));
        continue;
      }
      const bool hot = static_cast<int32_t>(i) == hot_;
      const bool grey = !selectable(item);
      if (hot) {
        draw->AddRectFilled({static_cast<float>(r.left), static_cast<float>(r.top)},
                            {static_cast<float>(r.right), static_cast<float>(r.bottom)},
                            grey ? IM_COL32(0xD8, 0xD8, 0xD8, 0xFF) : IM_COL32(0x33, 0x99, 0xFF, 0xFF));
      }
      const ImU32 colour = grey ? IM_COL32(0x6D, 0x6D, 0x6D, 0xFF)
                                : (hot ? IM_COL32(0xFF, 0xFF, 0xFF, 0xFF) : IM_COL32(0, 0, 0, 0xFF));
      const float textY = r.top + (kItemHeight - kFontSize) / 2.0f;
      const float labelX = static_cast<float>(r.left + kTextLeft - kBorder);
      const std::string label = frame.text(texts_[i].label);
      draw->AddText(font, kFontSize, {labelX, textY}, colour, label.c_str());
      if (texts_[i].mnemonic != std::string::npos) {
        const std::string before = frame.text(texts_[i].label.substr(0, texts_[i].mnemonic));
        const std::string withKey = frame.text(texts_[i].label.substr(0, texts_[i].mnemonic + 1));
        const float a = font->CalcTextSizeA(kFontSize, FLT_MAX, 0, before.c_str()).x;
        const float b = font->CalcTextSizeA(kFontSize, FLT_MAX, 0, withKey.c_str()).x;
        draw->AddLine({labelX + a, textY + kFontSize + 1}, {labelX + b, textY + kFontSize + 1}, colour);
      }
      if (!texts_[i].accelerator.empty()) {
        const std::string accel = frame.text(texts_[i].accelerator);
        draw->AddText(font, kFontSize, {labelX + labelColumn_ + kAcceleratorGap, textY}, colour, accel.c_str());
      }
      if (item.flags & MF_CHECKED) {
        // A check mark in the left column.
        const float cx = r.left + 8.0f, cy = r.top + kItemHeight / 2.0f;
        draw->AddLine({cx - 3, cy}, {cx, cy + 3}, colour, 2.0f);
        draw->AddLine({cx, cy + 3}, {cx + 5, cy - 4}, colour, 2.0f);
      }
    }
  }

  // MenuDriver, on the menu's thread.
  const Menu& menu() const override { return menu_; }
  PixelRect rect() const override { return windowRect(window); }
  void hover(uint32_t id) override {
    hot_ = -1;
    for (size_t i = 0; i < menu_.items.size(); ++i) {
      if (id && menu_.items[i].id == id && !(menu_.items[i].flags & MF_SEPARATOR)) hot_ = static_cast<int32_t>(i);
    }
    changed();
  }
  void pick(uint32_t id) override {
    for (const MenuItem& item : menu_.items) {
      if (item.id == id && selectable(item)) choose(static_cast<int32_t>(id));
    }
  }
  void dismiss() override { choose(-1); }
  FrameSnapshot screenshot() override { return composeScreen(rootOf(window)); }

  // The window procedure's and the loop's side.
  void changed() {
    noteWindowChanged(window);
  }
  void choose(int32_t id) {
    chosen = id;
    done = true;
  }
  void moveHot(int step) {
    const int32_t n = static_cast<int32_t>(menu_.items.size());
    if (n == 0) return;
    int32_t i = hot_;
    for (int32_t tries = 0; tries < n; ++tries) {
      i = ((i < 0 ? (step > 0 ? -1 : 0) : i) + step + n) % n;
      if (!(menu_.items[i].flags & MF_SEPARATOR)) {
        hot_ = i;
        changed();
        return;
      }
    }
  }
  bool mnemonic(uint32_t key) {
    for (size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i].key && static_cast<uint32_t>(texts_[i].key) == key && selectable(menu_.items[i])) {
        choose(static_cast<int32_t>(menu_.items[i].id));
        return true;
      }
    }
    return false;
  }
  void setHot(int32_t index) {
    if (index == hot_) return;
    hot_ = index;
    changed();
  }
  int32_t hot() const { return hot_; }
  const MenuItem* itemAtIndex(int32_t i) const {
    return i >= 0 && i < static_cast<int32_t>(menu_.items.size()) ? &menu_.items[i] : nullptr;
  }

  WindowHandle window;
  uint32_t flags() const { return flags_; }
  bool done = false;
  int32_t chosen = -1;
  // The buttons held when the menu opened: their release belongs to the opening click.
  bool heldAtOpen[2] = {false, false};

 private:
  Menu menu_;
  const uint32_t flags_;
  std::vector<ItemText> texts_;
  std::vector<PixelRect> rows_;
  int32_t labelColumn_ = 0;
  int32_t hot_ = -1;
};

intptr_t menuProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<MenuView> view = windowExtensionAs<MenuView>(window);
  if (!view) return defWindowProc(window, message, wParam, lParam);
  const PixelPoint point{xOfLParam(lParam), yOfLParam(lParam)};
  const PixelRect client = clientRect(window);
  switch (message) {
    case WM_MOUSEMOVE:
      view->setHot(client.contains(point.x, point.y) ? view->itemAt(point) : -1);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      const int button = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK ? 0 : 1;
      view->heldAtOpen[button] = false;
      // A press outside closes the menu and is taken by it.
      if (!client.contains(point.x, point.y)) {
        view->dismiss();
      } else {
        view->setHot(view->itemAt(point));
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      const int button = message == WM_LBUTTONUP ? 0 : 1;
      if (view->heldAtOpen[button]) {
        // The release of the click that opened the menu.
        view->heldAtOpen[button] = false;
        return 0;
      }
      if (button == 1 && !(view->flags() & TPM_RIGHTBUTTON)) return 0;
      if (!client.contains(point.x, point.y)) return 0;
      const int32_t index = view->itemAt(point);
      if (const MenuItem* item = view->itemAtIndex(index); item && selectable(*item)) view->choose(static_cast<int32_t>(item->id));
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (getCapture() != window) view->dismiss();
      return 0;
    default:
      return defWindowProc(window, message, wParam, lParam);
  }
}

// Keys go to the menu while it is up; everything they would have done elsewhere is kept from
// the windows under it.
bool menuKeys(MenuView& view, const Message& m) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (m.wParam) {
        case VK_UP:
          view.moveHot(-1);
          break;
        case VK_DOWN:
          view.moveHot(1);
          break;
        case VK_RETURN:
          if (const MenuItem* item = view.itemAtIndex(view.hot()); item && selectable(*item)) {
            view.choose(static_cast<int32_t>(item->id));
          }
          break;
        case VK_ESCAPE:
        case VK_MENU:
        case VK_F10:
          view.dismiss();
          break;
        default:
          if ((m.wParam >= 'A' && m.wParam <= 'Z') || (m.wParam >= '0' && m.wParam <= '9')) {
            view.mnemonic(static_cast<uint32_t>(m.wParam));
          }
          break;
      }
      return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      return true;
    default:
      return false;
  }
}

int32_t trackHere(const Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) {
  static const bool registered = registerSystemClass({kMenuClass, 0, menuProc, std::nullopt, true});
  (void)registered;
  const WindowHandle root = rootOf(owner);
  std::shared_ptr<LayerHost> host = LayerHost::of(root);
  if (!host) return -1;
  auto view = std::make_shared<MenuView>(menu, flags);
  const PixelRect size = view->layout();
  // Inside the root's client area, turned back at its edges.
  const PixelRect area = clientRect(root);
  PixelPoint at = screenToClient(root, {x, y});
  if (at.x + size.width() > area.right) at.x -= size.width();
  if (at.y + size.height() > area.bottom) at.y -= size.height();
  at.x = std::max(0, std::min(at.x, area.right - size.width()));
  at.y = std::max(0, std::min(at.y, area.bottom - size.height()));
  const PixelPoint screen = clientToScreen(root, at);

  CreateWindowParams params;
  params.className = kMenuClass;
  params.style = WS_POPUP;
  params.exStyle = WS_EX_TOPMOST;
  params.x = screen.x;
  params.y = screen.y;
  params.width = size.width();
  params.height = size.height();
  params.parent = owner;
  const WindowHandle window = createWindow(params);
  if (!window) return -1;
  view->window = window;
  view->heldAtOpen[0] = getKeyState(VK_LBUTTON) < 0;
  view->heldAtOpen[1] = getKeyState(VK_RBUTTON) < 0;
  setWindowExtension(window, view);
  showWindow(window, SW_SHOWNA);
  const WindowHandle previousCapture = setCapture(window);
  host->requestFrame();

  MenuResponder responder;
  {
    std::lock_guard lock(gResponderLock);
    responder = gResponder;
  }
  if (responder) {
    host->runFrames();
    responder(*view);
  }
  runModalLoop([&] { return view->done; }, [&](const Message& m) { return menuKeys(*view, m); });
  if (getCapture() == window) releaseCapture();
  (void)previousCapture;
  destroyWindow(window);
  host->requestFrame();
  const int32_t chosen = view->done ? view->chosen : -1;
  if (chosen >= 0 && !(flags & TPM_RETURNCMD)) postMessage(owner, WM_COMMAND, makeWParam(chosen, 0), 0);
  return chosen;
}

}  // namespace

MenuItem* Menu::find(uint32_t item, uint32_t by) {
  if (by & MF_BYPOSITION) return item < items.size() ? &items[item] : nullptr;
  for (MenuItem& i : items) {
    if (i.id == item && !(i.flags & MF_SEPARATOR)) return &i;
  }
  return nullptr;
}

int32_t Menu::enableItem(uint32_t item, uint32_t flags) {
  MenuItem* i = find(item, flags & MF_BYPOSITION);
  if (!i) return -1;
  const int32_t previous = static_cast<int32_t>(i->flags & (MF_GRAYED | MF_DISABLED));
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

int32_t Menu::checkItem(uint32_t item, uint32_t flags) {
  MenuItem* i = find(item, flags & MF_BYPOSITION);
  if (!i) return -1;
  const int32_t previous = static_cast<int32_t>(i->flags & MF_CHECKED);
  i->flags = (i->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

int32_t trackPopupMenu(const Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) {
  if (!isWindow(owner)) return -1;
  // On the owner's thread; a call released before it ran chose nothing.
  auto chosen = std::make_shared<int32_t>(-1);
  // The call holds its own copy: a sender that gives up leaves nothing behind that it uses.
  callOnWindowThread(owner, [=, copy = menu] {
    *chosen = trackHere(copy, flags, x, y, owner);
    return intptr_t{0};
  });
  return *chosen;
}

int32_t translateAccelerator(WindowHandle window, const AcceleratorTable& table, const Message& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return 0;
  const bool control = getKeyState(VK_CONTROL) < 0;
  const bool shift = getKeyState(VK_SHIFT) < 0;
  const bool alt = getKeyState(VK_MENU) < 0;
  for (const Accelerator& a : table) {
    if (a.virtualKey != message.wParam || a.control != control || a.shift != shift || a.alt != alt) continue;
    sendMessage(window, WM_COMMAND, makeWParam(a.command, 1), 0);
    return 1;
  }
  return 0;
}

MenuResponder installMenuResponder(MenuResponder responder) {
  std::lock_guard lock(gResponderLock);
  return std::exchange(gResponder, std::move(responder));
}

}  // namespace platform
