#include "platform/window/screen.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/window/layer_host.h"
#include "platform/window/window_backend.h"

namespace platform {

FrameSnapshot composeScreen(WindowHandle root) {
  std::shared_ptr<FrameBuffer> base = frameBufferOf(root);
  if (!base) return {};
  FrameSnapshot screen = base->snapshot();
  const std::optional<std::vector<ComposedWindow>> pieces = composedWindows(root, {0, 0, screen.width, screen.height});
  if (!pieces) return {};
  for (const ComposedWindow& piece : *pieces) {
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
