#include "platform/fonts/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/text/cp932.h"

namespace platform {

namespace {

struct FaceAlias {
  const char* face;    // code page 932
  const char* family;  // installed family
};

constexpr FaceAlias kAliases[] = {
    {kDefaultFaceName, "IPAPGothic"},
    {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", "IPAGothic"},  // ＭＳ ゴシック
};

constexpr int kMaxPixels = 2048;
constexpr int kDefaultCellHeight = 16;

const char* aliasFamily(std::string_view face) {
  for (const FaceAlias& a : kAliases) {
    if (cp932::compareNoCase(face, a.face) == 0) return a.family;
  }
  return nullptr;
}

// Our own configuration: the system's files plus the aliases, loaded once.
class FontConfig {
 public:
  FontConfig() {
    config_ = FcInitLoadConfig();
    if (!config_) return;
    std::string xml =
        "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>";
    for (const FaceAlias& a : kAliases) {
      xml += "<alias binding=\"same\"><family>" + cp932::toUtf8(a.face) +
             "</family><prefer><family>" + a.family + "</family></prefer></alias>";
    }
    xml += "</fontconfig>";
    if (!FcConfigParseAndLoadFromMemory(config_, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                        FcTrue) ||
        !FcConfigBuildFonts(config_)) {
      FcConfigDestroy(config_);
      config_ = nullptr;
    }
  }
  ~FontConfig() {
    if (config_) FcConfigDestroy(config_);
  }
  FontConfig(const FontConfig&) = delete;
  FontConfig& operator=(const FontConfig&) = delete;

  FcConfig* config() const { return config_; }
  std::mutex& mutex() { return mutex_; }

 private:
  FcConfig* config_ = nullptr;
  std::mutex mutex_;
};

FontConfig& fontConfig() {
  static FontConfig c;
  return c;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct Match {
  std::string file;
  int index = 0;
  std::vector<std::string> families;
  bool named = false;  // one of its families is the face asked for, or the face's alias
};

std::optional<Match> match(std::string_view face, const LogFont& logFont) {
  FontConfig& fc = fontConfig();
  if (!fc.config()) return std::nullopt;
  const std::string family = cp932::toUtf8(face);
  const int weight =
      logFont.weight == FW_DONTCARE ? FW_NORMAL : std::clamp(logFont.weight, 1, 1000);

  Pattern pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern.get(), FC_SLANT, logFont.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  if (logFont.charSet == SHIFTJIS_CHARSET) {
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  }

  std::lock_guard lock(fc.mutex());
  if (!FcConfigSubstitute(fc.config(), pattern.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern found(FcFontMatch(fc.config(), pattern.get(), &result));
  if (!found) return std::nullopt;

  Match m;
  FcChar8* text = nullptr;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &text) != FcResultMatch) return std::nullopt;
  m.file = reinterpret_cast<const char*>(text);
  FcPatternGetInteger(found.get(), FC_INDEX, 0, &m.index);
  const char* alias = aliasFamily(face);
  for (int i = 0; FcPatternGetString(found.get(), FC_FAMILY, i, &text) == FcResultMatch; ++i) {
    m.families.emplace_back(reinterpret_cast<const char*>(text));
    const FcChar8* name = text;
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0 ||
        (alias && FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(alias)) == 0)) {
      m.named = true;
    }
  }
  if (m.families.empty()) m.families.emplace_back();
  return m;
}

// One FreeType library for the process; faces keep it alive, and opening and closing faces
// on it is serialised, as FreeType asks.
class FreeType {
 public:
  FreeType() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~FreeType() {
    if (library_) FT_Done_FreeType(library_);
  }
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;

  FT_Library library() const { return library_; }
  std::mutex& mutex() { return mutex_; }

 private:
  FT_Library library_ = nullptr;
  std::mutex mutex_;
};

std::shared_ptr<FreeType> freeType() {
  static const std::shared_ptr<FreeType> library = std::make_shared<FreeType>();
  return library;
}

int clampPixels(double pixels) {
  if (!(pixels >= 1)) return 1;  // also NaN
  return pixels > kMaxPixels ? kMaxPixels : static_cast<int>(std::lround(pixels));
}

}  // namespace

struct Font::Face {
  std::shared_ptr<FreeType> freeType;
  FT_Face face = nullptr;
  mutable std::mutex mutex;  // an FT_Face is used by one thread at a time

  ~Face() {
    if (face) {
      std::lock_guard lock(freeType->mutex());
      FT_Done_Face(face);
    }
  }
};

Font::Font(const LogFont& logFont, std::unique_ptr<Face> face)
    : logFont_(logFont), face_(std::move(face)) {}

Font::~Font() = default;

std::unique_ptr<Font> Font::create(const LogFont& logFont) {
  const std::string_view face =
      logFont.face().empty() ? std::string_view(kDefaultFaceName) : logFont.face();
  std::optional<Match> found = match(face, logFont);
  if (!(found && found->named) && cp932::compareNoCase(face, kDefaultFaceName) != 0) {
    std::optional<Match> fallback = match(kDefaultFaceName, logFont);
    if (fallback && (fallback->named || !found)) found = std::move(fallback);
  }
  auto opened = std::make_unique<Face>();
  opened->freeType = freeType();
  if (found && opened->freeType->library()) {
    std::lock_guard lock(opened->freeType->mutex());
    if (FT_New_Face(opened->freeType->library(), found->file.c_str(), found->index,
                    &opened->face) != 0) {
      opened->face = nullptr;
    }
  }
  if (!opened->face) {
    setLastError(kErrorFileNotFound);
    return nullptr;
  }

  FT_Face ft = opened->face;
  const double unitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  double cellUnits = os2 ? double(os2->usWinAscent) + os2->usWinDescent : 0;
  if (cellUnits <= 0) cellUnits = double(ft->ascender) - ft->descender;
  if (cellUnits <= 0) cellUnits = unitsPerEm;

  std::unique_ptr<Font> font(new Font(logFont, std::move(opened)));
  const double height = logFont.height;
  const double em =
      height < 0 ? -height : (height == 0 ? kDefaultCellHeight : height) * unitsPerEm / cellUnits;
  font->pixelHeight_ = clampPixels(em);
  font->pixelWidth_ = font->pixelHeight_;
  if (logFont.width != 0) {
    const double average = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : unitsPerEm / 2;
    font->pixelWidth_ = clampPixels(std::abs(double(logFont.width)) * unitsPerEm / average);
  }
  if (ft->face_flags & FT_FACE_FLAG_SCALABLE) {
    FT_Set_Pixel_Sizes(ft, static_cast<FT_UInt>(font->pixelWidth_),
                       static_cast<FT_UInt>(font->pixelHeight_));
  }

  font->family_ = found->families.front();
  font->file_ = found->file;
  // The face file's own style: fontconfig reports the style it would synthesise.
  const bool faceBold =
      (ft->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->usWeightClass >= 600);
  const int weight = logFont.weight == FW_DONTCARE ? FW_NORMAL : logFont.weight;
  font->syntheticBold_ = weight >= FW_SEMIBOLD && !faceBold;
  font->syntheticItalic_ = logFont.italic != 0 && !(ft->style_flags & FT_STYLE_FLAG_ITALIC);
  return font;
}

bool Font::hasGlyph(char32_t c) const {
  std::lock_guard lock(face_->mutex);
  return FT_Get_Char_Index(face_->face, c) != 0;
}

}  // namespace platform
