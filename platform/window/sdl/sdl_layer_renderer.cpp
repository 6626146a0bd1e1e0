#include "platform/window/sdl/sdl_layer_renderer.h"

#include <cstddef>

namespace platform {

void renderLayersSdl(SDL_Renderer* renderer, const LayerDrawing& drawing, const SdlTextureLookup& textures) {
  SDL_Rect oldClip;
  const SDL_bool clipped = SDL_RenderIsClipEnabled(renderer);
  SDL_RenderGetClipRect(renderer, &oldClip);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  for (const LayerList& list : drawing.lists) {
    for (const LayerCommand& command : list.commands) {
      const PixelRect clip = scissorOf(command);
      if (clip.empty()) continue;
      const SDL_Rect rect{clip.left, clip.top, clip.width(), clip.height()};
      SDL_RenderSetClipRect(renderer, &rect);
      SDL_Texture* texture = command.texture != kNoTexture && textures ? textures(command.texture) : nullptr;
      if (command.vertexOffset >= list.vertices.size()) continue;
      const LayerVertex* v = list.vertices.data() + command.vertexOffset;
      const int count = static_cast<int>(list.vertices.size() - command.vertexOffset);
      if (command.firstIndex + command.indexCount > list.indices.size()) continue;
      // The colour is red, green, blue, alpha in memory order: an SDL_Color.
      SDL_RenderGeometryRaw(renderer, texture, &v->x, sizeof(LayerVertex), reinterpret_cast<const SDL_Color*>(&v->colour),
                            sizeof(LayerVertex), &v->u, sizeof(LayerVertex), count,
                            list.indices.data() + command.firstIndex, static_cast<int>(command.indexCount),
                            sizeof(uint16_t));
    }
  }
  SDL_RenderSetClipRect(renderer, clipped ? &oldClip : nullptr);
}

}  // namespace platform
