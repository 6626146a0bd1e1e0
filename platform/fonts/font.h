// Font objects: a logical font mapped to a face through fontconfig and opened with FreeType.
//
// Faces: the program loads fontconfig aliases of its own, "ＭＳ Ｐゴシック" for IPAPGothic and
// "ＭＳ ゴシック" for IPAGothic (fonts-ipafont-gothic). Any other face name goes through
// fontconfig as it stands; when fontconfig has no face of that name (or of its alias), the
// default face "ＭＳ Ｐゴシック" is taken instead, and only when that is missing too whatever
// fontconfig offers. An empty face name is the default face. The Shift-JIS character set asks
// for a face that covers Japanese. Bold (weight 600 and above) and italic that the face lacks
// are marked synthetic, for the glyph renderer to make.
//
// Size: a negative height is the em size in pixels; a positive one the cell height, the
// ascent plus descent of the face's OS/2 table (usWinAscent + usWinDescent), so the em is
// height * unitsPerEm / (usWinAscent + usWinDescent), rounded; 0 takes a cell height of 16.
// A non-zero width scales the em across so the face's average width (xAvgCharWidth) becomes
// it. Sizes are held to 1..2048 pixels, since heights come from scripts.
//
// Drawing: text metrics as the drawing interface reports them (ascent and descent are the
// OS/2 table's usWinAscent and usWinDescent scaled to the em and rounded, the height their
// sum), extents of code page 932 text, and glyphs rendered by FreeType with light hinting
// (vertical snapping only, so shapes keep the face's own proportions; advances are the face's
// widths rounded to whole pixels, the same in every mode). Grey glyphs have 17 levels, 0 to
// 16. Synthetic bold widens each glyph by one pixel and advances one pixel more; synthetic
// italic shears it. A character the face lacks takes the face's default glyph. Rendered
// glyphs are kept in a process-wide cache keyed by face, size, style and character.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/log_font.h"

namespace platform {

// "ＭＳ Ｐゴシック", the face of the programs' default font.
inline constexpr char kDefaultFaceName[] =
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

// The metrics of a font as the drawing interface reports them, in pixels.
struct TextMetrics {
  int32_t height = 0;  // ascent + descent: the cell height
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internalLeading = 0;  // height - em
  int32_t externalLeading = 0;
  int32_t aveCharWidth = 0;
  int32_t maxCharWidth = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underlined = 0;
  uint8_t struckOut = 0;
};

struct TextSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

struct GlyphPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Where a glyph's bitmap lies: its size (1 x 1 for a glyph without pixels), its top-left
// corner relative to the pen on the baseline (y counts upwards), and the advance.
struct GlyphMetrics {
  uint32_t gmBlackBoxX = 0;
  uint32_t gmBlackBoxY = 0;
  GlyphPoint gmptGlyphOrigin;
  int16_t gmCellIncX = 0;
  int16_t gmCellIncY = 0;
};

// Formats of Font::glyphOutline.
constexpr uint32_t GGO_METRICS = 0;
constexpr uint32_t GGO_BITMAP = 1;        // 1 bit per pixel, most significant bit first
constexpr uint32_t GGO_GRAY4_BITMAP = 5;  // 1 byte per pixel, levels 0 to 16
constexpr uint32_t GDI_ERROR = 0xFFFFFFFF;

enum class GlyphMode : uint8_t { gray, mono };

// A rendered glyph: levels row by row from the top, width x rows bytes, 0 to 16 in grey mode
// and 0 or 1 in mono mode; no levels when the glyph has no pixels. The rows and columns at
// the edges that hold only level 0 are cut off.
struct Glyph {
  GlyphMetrics metrics;
  int32_t width = 0;
  int32_t rows = 0;
  std::vector<uint8_t> levels;
};

class Font {
 public:
  // Null, with last error 2, when no face can be opened.
  static std::unique_ptr<Font> create(const LogFont& logFont);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const LogFont& logFont() const { return logFont_; }
  // The face opened: fontconfig's first family name ("IPAPGothic") and its file.
  const std::string& family() const { return family_; }
  const std::string& file() const { return file_; }
  // The em size in pixels, down and across.
  int pixelHeight() const { return pixelHeight_; }
  int pixelWidth() const { return pixelWidth_; }
  bool syntheticBold() const { return syntheticBold_; }
  bool syntheticItalic() const { return syntheticItalic_; }
  // Whether the face has a glyph of its own for the character.
  bool hasGlyph(char32_t c) const;

  const TextMetrics& textMetrics() const { return metrics_; }
  // Advances of text (code page 932) summed, by the cell height.
  TextSize textExtent(std::string_view text) const;
  // The glyph of a character (a byte, or lead * 256 + trail), rendered or from the cache;
  // never null.
  std::shared_ptr<const Glyph> glyph(uint32_t character, GlyphMode mode) const;
  // The glyph's metrics and, when bufferSize is not 0, its bitmap in format, rows padded to
  // four bytes. Returns the bytes the bitmap takes (0 for a glyph without pixels, and for
  // GGO_METRICS), or GDI_ERROR for another format or a buffer too small.
  uint32_t glyphOutline(uint32_t character, uint32_t format, GlyphMetrics& metrics,
                        uint32_t bufferSize, void* buffer) const;
  // The underline: its top row below the baseline and its thickness, in pixels.
  int32_t underlineOffset() const { return underlineOffset_; }
  int32_t underlineThickness() const { return underlineThickness_; }

  // How many faces the process has opened from their files so far.
  static uint64_t facesOpened();
  // Reads the system's font configuration on a thread of its own, once per process: the first
  // font made then finds it read, or waits only for the rest.
  static void prepare();

 private:
  struct Face;
  Font(const LogFont& logFont, std::shared_ptr<Face> face);
  // The open face of the file for the record's size, opened when no font uses it and it was
  // not kept; null when FreeType cannot open it.
  static std::shared_ptr<Face> openFace(const std::string& file, int index, const LogFont& logFont);
  std::shared_ptr<const Glyph> render(uint32_t character, GlyphMode mode) const;

  LogFont logFont_;
  std::shared_ptr<Face> face_;
  std::string family_;
  std::string file_;
  int pixelHeight_ = 0;
  int pixelWidth_ = 0;
  bool syntheticBold_ = false;
  bool syntheticItalic_ = false;
  TextMetrics metrics_;
  int32_t underlineOffset_ = 0;
  int32_t underlineThickness_ = 1;
  // Names the face file for the glyph cache.
  uint32_t faceId_ = 0;
};

}  // namespace platform
