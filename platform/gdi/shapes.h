// Filled rectangles, lines drawn with a solid pen of a width, the system's colours and the
// facts of a display context, onto the section a device context draws into (24 or 32 bits).
// Colours are COLORREF values, 0x00BBGGRR.
#pragma once

#include <cstdint>
#include <span>

#include "platform/gdi/device_context.h"
#include "platform/gdi/pixel_rect.h"

namespace platform {

// Fills rect (right and bottom exclusive), clipped to the section. False when dc has nothing
// of 24 or 32 bits to draw into.
bool fillRect(DeviceContext& dc, const PixelRect& rect, uint32_t colour);

// Draws the lines from each point to the next (MoveTo the first, LineTo each other) with a
// solid pen of penWidth pixels: every pixel of a line is the centre of a penWidth square, the
// square spanning penWidth / 2 pixels before the centre and the rest after, so a pen of width
// 2 along y = 10 covers rows 9 and 10. Both ends are drawn, as a wide pen's caps draw them.
bool polyline(DeviceContext& dc, std::span<const PixelPoint> points, int32_t penWidth, uint32_t colour);

// The colours of the system's display elements that the programs draw with.
constexpr int32_t COLOR_BTNFACE = 15;
constexpr int32_t COLOR_BTNSHADOW = 16;
constexpr int32_t COLOR_GRAYTEXT = 17;
constexpr int32_t COLOR_BTNTEXT = 18;
constexpr int32_t COLOR_BTNHIGHLIGHT = 20;
// The colour of a display element; black for an index without one.
uint32_t getSysColor(int32_t index);

// The facts of a display context: its logical pixels per inch across and down (the desktop's
// setting, 96 unless a backend or a test sets another) and its depth.
constexpr int32_t BITSPIXEL = 12;
constexpr int32_t LOGPIXELSX = 88;
constexpr int32_t LOGPIXELSY = 90;
int32_t getDeviceCaps(const DeviceContext* dc, int32_t index);
void setLogicalPixelsPerInch(int32_t across, int32_t down);

}  // namespace platform
