#include "platform/fonts/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fonts/glyph_cache.h"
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

// Light hinting snaps stems vertically only, so glyphs keep the face's widths and shapes and
// advances do not depend on the mode. Embedded bitmaps are never used: both modes draw the
// outline.
constexpr FT_Int32 kGrayLoadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
constexpr FT_Int32 kMonoLoadFlags = FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP;
// The oblique shear of synthetic italic: x += y * 0.2126.
constexpr FT_Fixed kItalicShear = 0x0366A;

int32_t roundScaled(double units, double scale) {
  return static_cast<int32_t>(std::lround(units * scale));
}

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

// The reading begun by Font::prepare, waited for at the program's end.
struct ConfigReader {
  std::thread thread{[] { fontConfig(); }};
  ~ConfigReader() { thread.join(); }
};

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

// The face a font record resolves to: the face asked for, else the default face (see the
// header). It depends only on the face name, the weight, the slant and whether Japanese is
// asked for, and our configuration never changes once loaded, so the resolutions are kept:
// asking fontconfig takes longer than everything else a font does when its face is open.
class Resolutions {
 public:
  std::optional<Match> resolve(std::string_view face, const LogFont& logFont) {
    const Key key{std::string(face), logFont.weight == FW_DONTCARE ? FW_NORMAL : std::clamp(logFont.weight, 1, 1000),
                  logFont.italic != 0, logFont.charSet == SHIFTJIS_CHARSET};
    {
      std::lock_guard lock(mutex_);
      if (auto it = kept_.find(key); it != kept_.end()) return it->second;
    }
    std::optional<Match> found = match(face, logFont);
    if (!(found && found->named) && cp932::compareNoCase(face, kDefaultFaceName) != 0) {
      std::optional<Match> fallback = match(kDefaultFaceName, logFont);
      if (fallback && (fallback->named || !found)) found = std::move(fallback);
    }
    std::lock_guard lock(mutex_);
    // Face names come from scripts: the kept ones are bounded.
    if (kept_.size() >= kKept) kept_.clear();
    kept_.emplace(key, found);
    return found;
  }

 private:
  static constexpr size_t kKept = 64;
  using Key = std::tuple<std::string, int, bool, bool>;

  std::mutex mutex_;
  std::map<Key, std::optional<Match>> kept_;
};

Resolutions& resolutions() {
  static Resolutions r;
  return r;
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

struct PixelSize {
  int width = 0;
  int height = 0;
};

// The em in pixels, down and across, that the record's height and width give on the face.
PixelSize pixelSizeOf(FT_Face ft, const LogFont& logFont) {
  const double unitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  double cellUnits = os2 ? double(os2->usWinAscent) + os2->usWinDescent : 0;
  if (cellUnits <= 0) cellUnits = double(ft->ascender) - ft->descender;
  if (cellUnits <= 0) cellUnits = unitsPerEm;

  const double height = logFont.height;
  const double em =
      height < 0 ? -height : (height == 0 ? kDefaultCellHeight : height) * unitsPerEm / cellUnits;
  PixelSize size;
  size.height = clampPixels(em);
  size.width = size.height;
  if (logFont.width != 0) {
    const double average = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : unitsPerEm / 2;
    size.width = clampPixels(std::abs(double(logFont.width)) * unitsPerEm / average);
  }
  return size;
}

// The faces no font uses that stay open.
constexpr size_t kKeptUnusedFaces = 8;
std::atomic<uint64_t> facesOpenedCount{0};

}  // namespace

// A face opened from its file at one size. Synthetic styles are applied to each glyph's
// outline, so every font of that file and size, whatever its weight and slant, draws with it.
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

Font::Font(const LogFont& logFont, std::shared_ptr<Face> face)
    : logFont_(logFont), face_(std::move(face)) {}

Font::~Font() = default;

void Font::prepare() { static ConfigReader reader; }

uint64_t Font::facesOpened() { return facesOpenedCount.load(); }

std::shared_ptr<Font::Face> Font::openFace(const std::string& file, int index, const LogFont& logFont) {
  // Opening a face maps its file and reads its tables, and closing it unmaps the file: far more
  // than the rest of making a font. A face stays open while fonts use it, and the faces used
  // last stay open a while after, for the fonts that are made anew with the same record (a
  // window set up again, a style switched on and off).
  struct Pool {
    using Key = std::tuple<std::string, int, int32_t, int32_t>;
    std::mutex mutex;
    std::list<std::pair<Key, std::shared_ptr<Face>>> faces;  // the one used last first
  };
  static Pool pool;

  const Pool::Key key{file, index, logFont.height, logFont.width};
  std::lock_guard poolLock(pool.mutex);
  for (auto it = pool.faces.begin(); it != pool.faces.end(); ++it) {
    if (it->first == key) {
      pool.faces.splice(pool.faces.begin(), pool.faces, it);
      return it->second;
    }
  }

  auto opened = std::make_shared<Face>();
  opened->freeType = freeType();
  if (!opened->freeType->library()) return nullptr;
  {
    std::lock_guard lock(opened->freeType->mutex());
    if (FT_New_Face(opened->freeType->library(), file.c_str(), index, &opened->face) != 0) {
      opened->face = nullptr;
      return nullptr;
    }
  }
  ++facesOpenedCount;
  if (opened->face->face_flags & FT_FACE_FLAG_SCALABLE) {
    const PixelSize size = pixelSizeOf(opened->face, logFont);
    FT_Set_Pixel_Sizes(opened->face, static_cast<FT_UInt>(size.width), static_cast<FT_UInt>(size.height));
  }
  pool.faces.emplace_front(key, opened);

  // Only the pool holds a face of use count 1, and only the pool hands faces out: an unused one
  // cannot be taken up while the pool's lock is held.
  size_t unused = 0;
  for (auto it = pool.faces.begin(); it != pool.faces.end();) {
    if (it->second.use_count() == 1 && ++unused > kKeptUnusedFaces) {
      it = pool.faces.erase(it);
    } else {
      ++it;
    }
  }
  return opened;
}

std::unique_ptr<Font> Font::create(const LogFont& logFont) {
  const std::string_view face =
      logFont.face().empty() ? std::string_view(kDefaultFaceName) : logFont.face();
  const std::optional<Match> found = resolutions().resolve(face, logFont);
  std::shared_ptr<Face> opened = found ? openFace(found->file, found->index, logFont) : nullptr;
  if (!opened) {
    setLastError(kErrorFileNotFound);
    return nullptr;
  }

  FT_Face ft = opened->face;
  const double unitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  std::unique_ptr<Font> font(new Font(logFont, std::move(opened)));
  const PixelSize size = pixelSizeOf(ft, logFont);
  font->pixelHeight_ = size.height;
  font->pixelWidth_ = size.width;

  font->family_ = found->families.front();
  font->file_ = found->file;
  font->faceId_ = faceIdFor(found->file, found->index);
  // The face file's own style: fontconfig reports the style it would synthesise.
  const bool faceBold =
      (ft->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->usWeightClass >= 600);
  const int weight = logFont.weight == FW_DONTCARE ? FW_NORMAL : logFont.weight;
  font->syntheticBold_ = weight >= FW_SEMIBOLD && !faceBold;
  font->syntheticItalic_ = logFont.italic != 0 && !(ft->style_flags & FT_STYLE_FLAG_ITALIC);

  // Metrics as the drawing interface takes them from the OS/2 table.
  const double scaleY = font->pixelHeight_ / unitsPerEm;
  const double scaleX = font->pixelWidth_ / unitsPerEm;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
  TextMetrics& m = font->metrics_;
  if (os2 && double(os2->usWinAscent) + os2->usWinDescent > 0) {
    m.ascent = roundScaled(os2->usWinAscent, scaleY);
    m.descent = roundScaled(os2->usWinDescent, scaleY);
  } else {
    m.ascent = roundScaled(ft->ascender, scaleY);
    m.descent = roundScaled(-double(ft->descender), scaleY);
  }
  m.height = m.ascent + m.descent;
  m.internalLeading = m.height - font->pixelHeight_;
  if (hhea && os2) {
    const double gap = double(hhea->Line_Gap) - ((double(os2->usWinAscent) + os2->usWinDescent) -
                                                  (double(hhea->Ascender) - hhea->Descender));
    m.externalLeading = std::max(0, roundScaled(gap, scaleY));
  }
  m.aveCharWidth = roundScaled(os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : unitsPerEm / 2,
                               scaleX);
  m.maxCharWidth = roundScaled(hhea ? hhea->advance_Width_Max : ft->max_advance_width, scaleX);
  m.weight = weight;
  m.italic = logFont.italic ? 1 : 0;
  m.underlined = logFont.underline ? 1 : 0;
  m.struckOut = logFont.strikeOut ? 1 : 0;
  if (post && post->underlineThickness > 0) {
    font->underlineThickness_ = std::max(1, roundScaled(post->underlineThickness, scaleY));
    // The table gives the top of the stroke.
    font->underlineOffset_ = std::max(1, roundScaled(-double(post->underlinePosition), scaleY));
  } else {
    font->underlineThickness_ = std::max(1, font->pixelHeight_ / 16);
    font->underlineOffset_ = std::max(1, m.descent / 2);
  }
  font->underlineOffset_ = std::min(font->underlineOffset_,
                                    std::max(0, m.descent - font->underlineThickness_));
  return font;
}

bool Font::hasGlyph(char32_t c) const {
  std::lock_guard lock(face_->mutex);
  return FT_Get_Char_Index(face_->face, c) != 0;
}

namespace {

// The code point of one character of code page 932 (a byte, or lead * 256 + trail); 0 when the
// character has none, which gives the face's default glyph.
char32_t codePointOf(uint32_t character) {
  char bytes[2];
  size_t n = 0;
  if (character > 0xFF) bytes[n++] = static_cast<char>(character >> 8 & 0xFF);
  bytes[n++] = static_cast<char>(character & 0xFF);
  const std::u32string cps = cp932::toUtf32(std::string_view(bytes, n));
  if (cps.size() != 1 || (cps[0] >= 0xF780 && cps[0] <= 0xF7FF)) return 0;
  return cps[0];
}

// Level of one pixel of FreeType's bitmap: 0 to 16 in grey, 0 or 1 in mono.
uint8_t levelAt(const FT_Bitmap& bitmap, const uint8_t* row, unsigned x) {
  if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return static_cast<uint8_t>((row[x] * 16 + 127) / 255);
}

}  // namespace

std::shared_ptr<const Glyph> Font::render(uint32_t character, GlyphMode mode) const {
  auto glyph = std::make_shared<Glyph>();
  glyph->metrics.gmBlackBoxX = 1;
  glyph->metrics.gmBlackBoxY = 1;

  const char32_t c = codePointOf(character);
  std::lock_guard lock(face_->mutex);
  FT_Face ft = face_->face;
  const FT_UInt index = c ? FT_Get_Char_Index(ft, c) : 0;
  if (FT_Load_Glyph(ft, index, mode == GlyphMode::mono ? kMonoLoadFlags : kGrayLoadFlags) != 0) {
    return glyph;
  }
  FT_GlyphSlot slot = ft->glyph;
  int32_t advance = static_cast<int32_t>(std::lround(slot->linearHoriAdvance / 65536.0));
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (syntheticBold_) {
      // One pixel wider to the right, as the drawing interface emboldens.
      FT_Outline_EmboldenXY(&slot->outline, 64, 0);
      FT_Outline_Translate(&slot->outline, 32, 0);
    }
    if (syntheticItalic_) {
      FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  if (syntheticBold_) ++advance;
  glyph->metrics.gmCellIncX = static_cast<int16_t>(std::clamp(advance, -32768, 32767));
  if (FT_Render_Glyph(slot, mode == GlyphMode::mono ? FT_RENDER_MODE_MONO
                                                    : FT_RENDER_MODE_NORMAL) != 0) {
    return glyph;
  }

  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
    return glyph;
  }
  const int pitch = bitmap.pitch;
  auto rowOf = [&](unsigned y) {
    const int stored = pitch < 0 ? int(bitmap.rows - 1 - y) : int(y);
    return bitmap.buffer + static_cast<ptrdiff_t>(stored) * std::abs(pitch);
  };
  // The box of the pixels that have a level.
  unsigned left = bitmap.width, right = 0, top = bitmap.rows, bottom = 0;
  for (unsigned y = 0; y < bitmap.rows; ++y) {
    const uint8_t* row = rowOf(y);
    for (unsigned x = 0; x < bitmap.width; ++x) {
      if (levelAt(bitmap, row, x) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (left >= right) return glyph;
  glyph->width = static_cast<int32_t>(right - left);
  glyph->rows = static_cast<int32_t>(bottom - top);
  glyph->levels.resize(static_cast<size_t>(glyph->width) * glyph->rows);
  for (unsigned y = top; y < bottom; ++y) {
    const uint8_t* row = rowOf(y);
    uint8_t* out = glyph->levels.data() + static_cast<size_t>(y - top) * glyph->width;
    for (unsigned x = left; x < right; ++x) out[x - left] = levelAt(bitmap, row, x);
  }
  glyph->metrics.gmBlackBoxX = static_cast<uint32_t>(glyph->width);
  glyph->metrics.gmBlackBoxY = static_cast<uint32_t>(glyph->rows);
  glyph->metrics.gmptGlyphOrigin = {slot->bitmap_left + static_cast<int32_t>(left),
                                    slot->bitmap_top - static_cast<int32_t>(top)};
  return glyph;
}

std::shared_ptr<const Glyph> Font::glyph(uint32_t character, GlyphMode mode) const {
  uint8_t style = 0;
  if (syntheticBold_) style |= GlyphKey::kSyntheticBold;
  if (syntheticItalic_) style |= GlyphKey::kSyntheticItalic;
  const GlyphKey key{faceId_, static_cast<uint16_t>(pixelWidth_),
                     static_cast<uint16_t>(pixelHeight_), style, mode, character};
  GlyphCache& cache = glyphCache();
  if (std::shared_ptr<const Glyph> held = cache.find(key)) return held;
  return cache.insert(key, render(character, mode));
}

TextSize Font::textExtent(std::string_view text) const {
  TextSize size{0, metrics_.height};
  int64_t cx = 0;
  for (size_t i = 0; i < text.size();) {
    const uint32_t character = cp932::takeChar(text, i);
    cx += glyph(character, GlyphMode::gray)->metrics.gmCellIncX;
  }
  size.cx = static_cast<int32_t>(std::clamp<int64_t>(cx, INT32_MIN, INT32_MAX));
  return size;
}

uint32_t Font::glyphOutline(uint32_t character, uint32_t format, GlyphMetrics& metrics,
                            uint32_t bufferSize, void* buffer) const {
  if (format != GGO_METRICS && format != GGO_BITMAP && format != GGO_GRAY4_BITMAP) {
    return GDI_ERROR;
  }
  const std::shared_ptr<const Glyph> g =
      glyph(character, format == GGO_BITMAP ? GlyphMode::mono : GlyphMode::gray);
  metrics = g->metrics;
  if (format == GGO_METRICS || g->levels.empty()) return 0;
  const auto width = static_cast<uint32_t>(g->width);
  const uint32_t stride = format == GGO_BITMAP ? (width + 31) / 32 * 4 : (width + 3) / 4 * 4;
  const uint32_t bytes = stride * static_cast<uint32_t>(g->rows);
  if (bufferSize == 0 || !buffer) return bytes;
  if (bufferSize < bytes) return GDI_ERROR;
  auto* out = static_cast<uint8_t*>(buffer);
  std::fill(out, out + bytes, uint8_t{0});
  for (int32_t y = 0; y < g->rows; ++y) {
    const uint8_t* in = g->levels.data() + static_cast<size_t>(y) * width;
    uint8_t* row = out + static_cast<size_t>(y) * stride;
    if (format == GGO_GRAY4_BITMAP) {
      std::copy(in, in + width, row);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      if (in[x]) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return bytes;
}

}  // namespace platform
