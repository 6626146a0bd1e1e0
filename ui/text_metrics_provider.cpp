/*
 * Measures and draws text with the platform's fonts, forwarding each call to the given
 * platform::Font. A null font gives an empty size or metrics, GDI_ERROR from glyphOutline, and
 * false from textOut, and nothing is drawn. platformFonts hands out one function-local static
 * instance that every caller shares.
 */
#include "ui/text_metrics_provider.h"

#include "platform/fonts/text_out.h"

namespace {

class PlatformFonts : public TextMetricsProvider {
 public:
  platform::TextSize textExtent(const platform::Font* font, std::string_view text) override {
    return font ? font->textExtent(text) : platform::TextSize{};
  }
  platform::TextMetrics textMetrics(const platform::Font* font) override {
    return font ? font->textMetrics() : platform::TextMetrics{};
  }
  uint32_t glyphOutline(const platform::Font* font, uint32_t character, uint32_t format,
                        platform::GlyphMetrics& metrics, uint32_t bufferSize,
                        void* buffer) override {
    return font ? font->glyphOutline(character, format, metrics, bufferSize, buffer)
                : platform::GDI_ERROR;
  }
  bool textOut(platform::DeviceContext& dc, const platform::Font* font, int32_t x, int32_t y,
               std::string_view text, uint32_t colour) override {
    return font && platform::textOut(dc, *font, x, y, text, colour);
  }
};

}  // namespace

TextMetricsProvider& TextMetricsProvider::platformFonts() {
  static PlatformFonts fonts;
  return fonts;
}
