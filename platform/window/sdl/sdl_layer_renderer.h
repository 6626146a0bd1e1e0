// Renders what the layers over a root drew (a LayerDrawing) with SDL_RenderGeometry: one call per
// command, its clip rectangle as the renderer's clip, vertex colours and texture coordinates as
// they are, blended by alpha. Textures are the font atlas and windows' frame buffers.
#pragma once

#include <SDL.h>

#include <functional>

#include "platform/window/layer_drawing.h"

namespace platform {

using SdlTextureLookup = std::function<SDL_Texture*(uint64_t texture)>;

void renderLayersSdl(SDL_Renderer* renderer, const LayerDrawing& drawing, const SdlTextureLookup& textures);

}  // namespace platform
