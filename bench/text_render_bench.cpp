// A full message page of 400 Japanese characters rendered by TextBox (instant text speed, glyph
// cache warm) against FreeType alone loading and rendering the same 400 glyphs; prints
// TextBox time / FreeType time (aim: at most 1.5).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <string>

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
  for (auto _ : state) {
    for (char32_t c : characters) {
      FT_Load_Char(face, c, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(characters.size()));
}

BENCHMARK(BM_TextBoxPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv, {{"BM_TextBoxPage", "BM_FreeTypeGlyphs", "1.5"}});
}
