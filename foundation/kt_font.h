// KTFont: a font description (a logical-font record) and the font made from it.
#pragma once

#include <memory>

#include "platform/fonts/font.h"

class KTFont {
 public:
  // The program's default font: 32-pixel "ＭＳ Ｐゴシック", normal weight, Shift-JIS; no font
  // is made until create or setup.
  KTFont();
  // A copy describes the same font and shares the font made from it (fonts never change).
  KTFont(const KTFont&) = default;
  KTFont& operator=(const KTFont&) = default;
  virtual ~KTFont();

  // Copies the whole record, then makes the font anew from it.
  void setup(const platform::LogFont& record);
  // Drops the held font and makes one from the stored record; the handle stays null when no
  // font can be made.
  void create();

  platform::Font* handle() const { return font_.get(); }

  platform::LogFont logFont;

 private:
  std::shared_ptr<platform::Font> font_;
};
