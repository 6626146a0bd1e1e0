// A full message page of 400 Japanese characters rendered by TextBox (instant text speed, glyph
// cache warm: the page is cleared, laid out and every character drawn with its shadow) against
// the fastest fair way to draw the same page with FreeType: its glyphs rendered once and kept,
// laid out at the same advances, and drawn with their shadows into the same kind of picture (a
// bottom-up 24-bit plane and an 8-bit alpha plane of the same size, both cleared first, the
// coverage taken to the same 17 levels); prints TextBox time / FreeType time (aim: at most 1.3).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "foundation/game_settings.h"
#include "graphics/screen_compositor.h"
#include "platform/text/cp932.h"
#include "ui/text_box.h"

namespace {

// 100 characters of prose with punctuation, four times over.
const char kPassage[] =
    "朝の光が窓から差し込み、部屋の中を静かに照らしていた。彼女はまだ眠そうな目をこすりながら、"
    "机の上に置かれた古い手紙を手に取った。「これは、いったい誰からの手紙なのだろう」と小さく"
    "つぶやき、封を開けた。";

std::string pageText() {
  std::string utf8;
  for (int i = 0; i < 4; ++i) utf8 += kPassage;
  return platform::cp932::fromUtf8(utf8);
}

void BM_TextBoxPage(benchmark::State& state) {
  GameSettings::Antialiasing = 1;
  const std::string bytes = pageText();
  const KTString text(bytes.data(), static_cast<int32_t>(bytes.size()));
  ScreenCompositor compositor;
  TextBox box;
  box.init(nullptr, 760, 600);
  box.compositor = &compositor;
  box.textLayer = 60;
  box.render(text, true);  // warms the glyph cache
  if (box.penY() < 12 + 38 * 10) state.SkipWithError("the page did not fill");
  for (auto _ : state) {
    box.newPage(false, true);
    box.render(text, true);
    benchmark::DoNotOptimize(box.picture().bits());
  }
  box.compositor = nullptr;
  state.SetItemsProcessed(state.iterations() * 400);
}

constexpr int32_t kBoxWidth = 760, kBoxHeight = 600, kLineAdvance = 38, kFirstLine = 12;

struct KeptGlyph {
  int32_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<uint8_t> alpha;  // rows x width, each the alpha of its coverage's level
};

void BM_FreeTypeGlyphs(benchmark::State& state) {
  const std::u32string characters = platform::cp932::toUtf32(pageText());
  KTFont font;
  font.logFont.height = -24;
  font.create();
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (!font.handle() || FT_Init_FreeType(&library) != 0 ||
      FT_New_Face(library, font.handle()->file().c_str(), 0, &face) != 0) {
    state.SkipWithError("no face");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 24);
  const int32_t ascent = static_cast<int32_t>(face->size->metrics.ascender >> 6);
  // Coverage to the alpha of its level, 0 for level 0.
  std::array<uint8_t, 256> alphaOf{};
  for (int v = 0; v < 256; ++v) {
    const int level = (v * 16 + 127) / 255;
    alphaOf[v] = static_cast<uint8_t>(level == 0 ? 0 : std::min(level * 16 - 1, 255));
  }
  // Every glyph of the page rendered once and kept as the alpha of its levels.
  std::map<char32_t, KeptGlyph> glyphs;
  for (char32_t c : characters) {
    if (glyphs.count(c) != 0) continue;
    FT_Load_Char(face, c, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    const FT_Bitmap& bm = face->glyph->bitmap;
    KeptGlyph g{face->glyph->bitmap_left, face->glyph->bitmap_top, static_cast<int32_t>(bm.width),
                static_cast<int32_t>(bm.rows), static_cast<int32_t>(face->glyph->advance.x >> 6), {}};
    for (int32_t row = 0; row < g.rows; ++row) {
      const uint8_t* coverage = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
      for (int32_t col = 0; col < g.width; ++col) g.alpha.push_back(alphaOf[coverage[col]]);
    }
    glyphs[c] = std::move(g);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // Laid out once: the same advances, a new line where the next glyph would reach the edge.
  struct Placed {
    const KeptGlyph* glyph;
    int32_t x, y;
  };
  std::vector<Placed> page;
  int32_t penX = 0, penY = kFirstLine;
  for (char32_t c : characters) {
    const KeptGlyph& g = glyphs[c];
    if (penX + g.advance >= kBoxWidth) {
      penX = 0;
      penY += kLineAdvance;
    }
    page.push_back({&g, penX, penY});
    penX += g.advance;
  }
  const int32_t width = kBoxWidth + 32, stride = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> colourPlane(static_cast<size_t>(stride) * kBoxHeight), alphaPlane(static_cast<size_t>(width) * kBoxHeight);
  // Clipped to the picture once a glyph, one row address a glyph row.
  auto draw = [&](const KeptGlyph& g, int32_t x, int32_t y, uint8_t grey) {
    const int32_t left = x + g.left, top = y + ascent - g.top;
    const int32_t col0 = std::max(0, -left), col1 = std::min(g.width, width - left);
    const int32_t row0 = std::max(0, -top), row1 = std::min(g.rows, kBoxHeight - top);
    for (int32_t row = row0; row < row1 && col0 < col1; ++row) {
      const uint8_t* levels = g.alpha.data() + static_cast<size_t>(row) * g.width;
      const auto line = static_cast<size_t>(kBoxHeight - 1 - (top + row));
      uint8_t* pixel = colourPlane.data() + line * stride;
      uint8_t* alpha = alphaPlane.data() + line * width;
      for (int32_t col = col0; col < col1; ++col) {
        const uint8_t a = levels[col];
        if (a == 0) continue;
        std::memset(pixel + 3 * (left + col), grey, 3);
        alpha[left + col] = a;
      }
    }
  };
  for (auto _ : state) {
    std::memset(colourPlane.data(), 0, colourPlane.size());
    std::memset(alphaPlane.data(), 0, alphaPlane.size());
    for (const Placed& p : page) {
      draw(*p.glyph, p.x + 2, p.y + 2, 0x01);
      draw(*p.glyph, p.x, p.y, 0xFF);
    }
    benchmark::DoNotOptimize(colourPlane.data());
    benchmark::DoNotOptimize(alphaPlane.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(characters.size()));
}

BENCHMARK(BM_TextBoxPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv, {{"BM_TextBoxPage", "BM_FreeTypeGlyphs", "1.3"}});
}
