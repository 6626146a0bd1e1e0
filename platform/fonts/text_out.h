// Monochrome text output onto a drawing surface: the glyphs of a font drawn without
// anti-aliasing into the section selected into a device context.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fonts/font.h"
#include "platform/gdi/device_context.h"

namespace platform {

// Draws text (code page 932) with its cell's top-left corner at (x, y): every glyph pixel in
// colour (0x00BBGGRR); with a background colour the text's cell (its extent) is filled with it
// first, otherwise the background stays (transparent mode). An underlined font gets its
// underline across the advances. Clipped to the section. False when dc has no 24- or 32-bit
// section selected.
bool textOut(DeviceContext& dc, const Font& font, int32_t x, int32_t y, std::string_view text,
             uint32_t colour, const uint32_t* background = nullptr);

}  // namespace platform
