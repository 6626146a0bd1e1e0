/*
 * Gives KTFont its default logical-font record: 32 pixels, normal weight, Shift-JIS,
 * non-antialiased, fixed pitch, default face. setup copies a whole record and then calls create,
 * which replaces the shared font with one built from logFont.
 */
#include "foundation/kt_font.h"

KTFont::KTFont() {
  logFont.height = -32;
  logFont.width = 0;
  logFont.escapement = 0;
  logFont.orientation = 0;
  logFont.weight = platform::FW_NORMAL;
  logFont.italic = 0;
  logFont.underline = 0;
  logFont.strikeOut = 0;
  logFont.charSet = platform::SHIFTJIS_CHARSET;
  logFont.outPrecision = platform::OUT_CHARACTER_PRECIS;
  logFont.clipPrecision = platform::CLIP_CHARACTER_PRECIS;
  logFont.quality = platform::NONANTIALIASED_QUALITY;
  logFont.pitchAndFamily = platform::FIXED_PITCH;
  logFont.setFace(platform::kDefaultFaceName);
}

KTFont::~KTFont() = default;

void KTFont::setup(const platform::LogFont& record) {
  logFont = record;
  create();
}

void KTFont::create() {
  font_.reset();
  font_ = platform::Font::create(logFont);
}
