#include "platform/window/screen.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/window/layer_host.h"
#include "platform/window/window_internal.h"

namespace platform {

using namespace window_detail;

namespace {

struct Piece {
  PixelRect place;  // in the root's client coordinates
  PixelRect clip;
  std::shared_ptr<FrameBuffer> buffer;
};

// The children with pictures of their own, lowest first, cut to their parents; lock held.
void collect(Registry& reg, const WindowRecord& parent, const PixelPoint& rootOrigin, const PixelRect& clip,
             std::vector<Piece>& out) {
  const PixelPoint origin = reg.clientOrigin(parent);
  for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
    WindowRecord* c = reg.find(*it);
    if (!c || !c->visible()) continue;
    const PixelRect area = c->clientArea();
    const PixelRect place = area.offset(c->rect.left + origin.x - rootOrigin.x, c->rect.top + origin.y - rootOrigin.y);
    const PixelRect inner = intersect(clip, c->rect.offset(origin.x - rootOrigin.x, origin.y - rootOrigin.y));
    if (c->frameBuffer) out.push_back({place, intersect(inner, place), c->frameBuffer});
    collect(reg, *c, rootOrigin, inner, out);
  }
}

}  // namespace

FrameSnapshot composeScreen(WindowHandle root) {
  std::shared_ptr<FrameBuffer> base = frameBufferOf(root);
  if (!base) return {};
  FrameSnapshot screen = base->snapshot();
  std::vector<Piece> pieces;
  const bool found = withRecord(root, false, [&](Registry& reg, WindowRecord& r) {
    const PixelPoint origin = reg.clientOrigin(r);
    collect(reg, r, origin, {0, 0, screen.width, screen.height}, pieces);
    return true;
  });
  if (!found) return {};
  for (const Piece& piece : pieces) {
    const FrameSnapshot shot = piece.buffer->snapshot();
    const PixelRect area = intersect(piece.clip, {piece.place.left, piece.place.top, piece.place.left + shot.width,
                                                  piece.place.top + shot.height});
    for (int32_t y = area.top; y < area.bottom; ++y) {
      std::memcpy(screen.pixels.data() + static_cast<size_t>(y) * screen.stride + static_cast<size_t>(area.left) * 3,
                  shot.row(y - piece.place.top) + static_cast<size_t>(area.left - piece.place.left) * 3,
                  static_cast<size_t>(area.width()) * 3);
    }
  }
  std::shared_ptr<LayerHost> host = LayerHost::find(root);
  if (!host) return screen;
  host->runFrames();
  const LayerDrawing drawing = host->drawing();
  if (drawing.empty()) return screen;
  // Every window the drawing shows as a texture, taken as it stands now.
  std::map<uint64_t, FrameSnapshot> windows;
  for (const LayerList& list : drawing.lists) {
    for (const LayerCommand& command : list.commands) {
      if (command.texture == kNoTexture || command.texture == kFontTexture || windows.contains(command.texture)) continue;
      if (std::shared_ptr<FrameBuffer> b = frameBufferOf(WindowHandle::fromValue(command.texture))) {
        windows[command.texture] = b->snapshot();
      }
    }
  }
  withImGuiLock([&] {
    const TexturePixels font = layerFontPixels(nullptr);
    rasterizeLayers(drawing, screen.pixels.data(), screen.width, screen.height, screen.stride,
                    [&](uint64_t texture) -> TexturePixels {
                      if (texture == kFontTexture) return font;
                      auto it = windows.find(texture);
                      if (it == windows.end()) return {};
                      return {it->second.width, it->second.height, it->second.stride, true, it->second.pixels.data()};
                    });
  });
  return screen;
}

}  // namespace platform
