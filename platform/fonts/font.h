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
#pragma once

#include <memory>
#include <string>

#include "platform/fonts/log_font.h"

namespace platform {

// "ＭＳ Ｐゴシック", the face of the programs' default font.
inline constexpr char kDefaultFaceName[] =
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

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

 private:
  struct Face;
  Font(const LogFont& logFont, std::unique_ptr<Face> face);

  LogFont logFont_;
  std::unique_ptr<Face> face_;
  std::string family_;
  std::string file_;
  int pixelHeight_ = 0;
  int pixelWidth_ = 0;
  bool syntheticBold_ = false;
  bool syntheticItalic_ = false;
};

}  // namespace platform
