// What the layers over a root window (dialogs, message boxes, popup menus) drew in their last
// frame: triangle lists with colours and texture coordinates, copied out of Dear ImGui's draw
// data, so that a backend renders them when it presents (SDL_RenderGeometry) and the headless
// backend rasterises them into pictures (rasterizeLayers).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/window/frame_buffer.h"

namespace platform {

// Texture ids of the drawing: none, the font atlas, or a window (its frame buffer) by handle value.
inline constexpr uint64_t kNoTexture = 0;
inline constexpr uint64_t kFontTexture = 1;

struct LayerVertex {
  float x = 0, y = 0;  // in the root's client coordinates
  float u = 0, v = 0;
  uint32_t colour = 0;  // red in the low byte, then green, blue, alpha
};

struct LayerCommand {
  float clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  uint64_t texture = kNoTexture;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  uint32_t vertexOffset = 0;
};

struct LayerList {
  std::vector<LayerVertex> vertices;
  std::vector<uint16_t> indices;
  std::vector<LayerCommand> commands;
};

struct LayerDrawing {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<LayerList> lists;
  bool empty() const { return lists.empty(); }
};

// A texture's pixels for the rasteriser: 4 bytes a pixel (red, green, blue, alpha) or 3 (blue,
// green, red, opaque), rows top first.
struct TexturePixels {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  bool bgr = false;
  const uint8_t* pixels = nullptr;
};
using TextureLookup = std::function<TexturePixels(uint64_t texture)>;

// The integer scissor a command's clip rectangle gives, as a renderer takes it.
PixelRect scissorOf(const LayerCommand& command);

// Draws the triangles into a 24-bit picture (blue, green, red; rows of stride bytes, top first)
// of width x height: pixel centres sampled, the top-left fill rule, colours and texture
// coordinates interpolated, nearest texels, each texel times its vertex colour and blended over
// the picture by its alpha. Textures the lookup does not have count as white.
void rasterizeLayers(const LayerDrawing& drawing, uint8_t* picture, int32_t width, int32_t height, int32_t stride,
                     const TextureLookup& textures);

}  // namespace platform
