// Where a text box takes its text metrics and glyphs from: the platform's text drawing, or in
// layout tests a provider with fixed advances.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fonts/font.h"
#include "platform/gdi/device_context.h"

class TextMetricsProvider {
 public:
  virtual ~TextMetricsProvider() = default;

  // Each takes the selected font, null when it could not be made (nothing is measured or drawn).
  virtual platform::TextSize textExtent(const platform::Font* font, std::string_view text) = 0;
  virtual platform::TextMetrics textMetrics(const platform::Font* font) = 0;
  virtual uint32_t glyphOutline(const platform::Font* font, uint32_t character, uint32_t format,
                                platform::GlyphMetrics& metrics, uint32_t bufferSize,
                                void* buffer) = 0;
  virtual bool textOut(platform::DeviceContext& dc, const platform::Font* font, int32_t x,
                       int32_t y, std::string_view text, uint32_t colour) = 0;

  // The platform's fonts.
  static TextMetricsProvider& platformFonts();
};
