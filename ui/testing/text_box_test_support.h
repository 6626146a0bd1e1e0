// Test doubles of a text box's surroundings: an owner that records its waits, style switches
// and links and holds variables as the Game does, and a metrics provider with fixed advances
// whose glyphs are single pixels at their cell's top-left corner, so that a test reads where
// each character was laid out from the picture.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/game_settings.h"
#include "platform/text/cp932.h"
#include "ui/message_window.h"
#include "ui/text_box.h"

namespace textbox_test {

// Code page 932 bytes of UTF-8 text.
inline KTString sj(const std::string& utf8) {
  const std::string bytes = platform::cp932::fromUtf8(utf8);
  return KTString(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The sets the message windows install.
inline const std::string kNoLineStart = "ぁぃぅぇぉヵゃゅょっァィゥェォャュョッ。、）｝】』」＞？！”ー";
inline const std::string kNoLineEnd = "（｛【『「＜１２３４５６７８９０“";

class FakeLink : public TextLink {
 public:
  FakeLink(const KTRect& rect, std::string target, int32_t id) : rect(rect), target(std::move(target)), id(id) {}
  void show() override { shown = true; }
  void hide() override { shown = false; }
  void detach() override {
    shown = false;
    detached = true;
  }

  KTRect rect;
  std::string target;
  int32_t id;
  bool shown = false;
  bool detached = false;
};

// Base is TextBoxOwner or an owner interface built on it.
template <typename Base>
class FakeOwnerOf : public Base {
 public:
  KTString variableValue(const KTString& name) override { return variables[std::string(name.view())]; }
  bool skipWithoutDrawing() const override { return skip; }
  int32_t waitClick(int32_t timeout) override {
    clickWaits.push_back(timeout);
    return clickResult;
  }
  int32_t waitTime(int32_t ms) override {
    timeWaits.push_back(ms);
    // A click after cutAfter waits cuts the pacing short.
    return cutAfter >= 0 && static_cast<int32_t>(timeWaits.size()) > cutAfter ? 1 : 0;
  }
  void setBold(bool on) override {
    styleCalls.push_back(on ? "B" : "/B");
    if (main) {
      main->mainFont.logFont.weight = on ? 700 : 400;
      main->mainFont.create();
    }
  }
  void setItalic(bool on) override {
    styleCalls.push_back(on ? "I" : "/I");
    if (main) {
      main->mainFont.logFont.italic = on ? 1 : 0;
      main->mainFont.create();
    }
  }
  const KTString& fontFace() const override { return face; }
  TextBox* mainMessageWindow() override { return main; }
  TextLink* createLink(const KTRect& rect, const KTString& target, int32_t id) override {
    links.push_back(std::make_unique<FakeLink>(rect, std::string(target.view()), id));
    return links.back().get();
  }
  void removeWidget(int32_t id) override { removed.push_back(id); }

  std::map<std::string, KTString> variables;  // a reference creates a missing one
  bool skip = false;
  int32_t clickResult = 0;
  int32_t cutAfter = -1;
  KTString face{sj("ＭＳ ゴシック")};
  TextBox* main = nullptr;
  std::vector<int32_t> clickWaits;
  std::vector<int32_t> timeWaits;
  std::vector<std::string> styleCalls;
  std::vector<std::unique_ptr<FakeLink>> links;
  std::vector<int32_t> removed;
};

using FakeOwner = FakeOwnerOf<TextBoxOwner>;

// A message window's engine: records its fades.
class FakeWindowOwner : public FakeOwnerOf<MessageWindowOwner> {
 public:
  void fadeScreen(int32_t steps, int32_t time) override { fades.push_back({steps, time}); }
  std::vector<std::pair<int32_t, int32_t>> fades;
};

// Double-byte characters are one em wide, single-byte ones half an em, the cell one em high
// (the em is the font's pixel height); widths can be set per character. A glyph is one pixel
// of level 16 at its cell's top-left corner.
class FixedMetrics : public TextMetricsProvider {
 public:
  int32_t widthOf(const platform::Font& font, uint32_t c) const {
    auto it = widths.find(c);
    if (it != widths.end()) return it->second * font.pixelHeight() / 24;
    return c > 0xFF ? font.pixelHeight() : font.pixelHeight() / 2;
  }
  platform::TextSize textExtent(const platform::Font* font, std::string_view text) override {
    if (!font) return {};
    platform::TextSize size{0, font->pixelHeight()};
    for (const char* p = text.data(); p < text.data() + text.size();) {
      const auto b = static_cast<uint8_t>(*p);
      const bool pair = platform::cp932::isLeadByte(b) && p + 1 < text.data() + text.size();
      size.cx += widthOf(*font, pair ? uint32_t{b} << 8 | static_cast<uint8_t>(p[1]) : b);
      p += pair ? 2 : 1;
    }
    return size;
  }
  platform::TextMetrics textMetrics(const platform::Font* font) override {
    platform::TextMetrics m;
    if (font) m.height = m.ascent = font->pixelHeight();
    return m;
  }
  uint32_t glyphOutline(const platform::Font* font, uint32_t c, uint32_t, platform::GlyphMetrics& gm, uint32_t size,
                        void* buffer) override {
    if (!font) return platform::GDI_ERROR;
    gm.gmBlackBoxX = gm.gmBlackBoxY = 1;
    gm.gmptGlyphOrigin = {0, font->pixelHeight()};
    gm.gmCellIncX = static_cast<int16_t>(widthOf(*font, c));
    if (size >= 4 && buffer) static_cast<uint8_t*>(buffer)[0] = 16;
    return 4;
  }
  bool textOut(platform::DeviceContext& dc, const platform::Font*, int32_t x, int32_t y, std::string_view,
               uint32_t colour) override {
    platform::DibSection* s = dc.selectedBitmap();
    if (!s || x < 0 || y < 0 || x >= s->width() || y >= s->rows()) return false;
    uint8_t* p = s->row(y) + x * 3;
    p[0] = static_cast<uint8_t>(colour >> 16);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour);
    return true;
  }

  std::map<uint32_t, int32_t> widths;  // at a 24-pixel em
};

// Where characters of the text colour were drawn: their cells' top-left corners, top to
// bottom and left to right.
inline std::vector<std::pair<int, int>> cells(TextBox& box, uint32_t colour = 0xFFFFFF) {
  std::vector<std::pair<int, int>> out;
  AlphaSurface& picture = box.picture();
  for (int32_t y = 0; y < picture.height(); ++y) {
    for (int32_t x = 0; x < picture.width(); ++x) {
      const uint8_t* p = picture.pixelAddress(x, y);
      if (p[0] == uint8_t(colour >> 16) && p[1] == uint8_t(colour >> 8) && p[2] == uint8_t(colour) &&
          *picture.alphaPlane().pixelAddress(x, y) != 0) {
        out.emplace_back(x, y);
      }
    }
  }
  return out;
}

// A memory image of the given size as the slot file.
struct MemoryFile {
  explicit MemoryFile(size_t size) : bytes(size, 0) { file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size())); }
  std::vector<uint8_t> bytes;
  KTFile file;
};

inline std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// A box with fixed metrics and the message windows' character sets.
class LayoutFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSpeed_ = GameSettings::MessageSpeed.load();
    savedAntialiasing_ = GameSettings::Antialiasing.load();
    GameSettings::MessageSpeed = 0;
    GameSettings::Antialiasing = 1;
  }
  void TearDown() override {
    GameSettings::MessageSpeed = savedSpeed_;
    GameSettings::Antialiasing = savedAntialiasing_;
  }

  std::unique_ptr<TextBox> makeBox(int32_t w, int32_t h) {
    auto box = std::make_unique<TextBox>();
    box->setMetricsProvider(&metrics);
    box->init(&owner, w, h);
    box->noLineStart = sj(kNoLineStart);
    box->noLineEnd = sj(kNoLineEnd);
    owner.main = box.get();
    return box;
  }

  FixedMetrics metrics;
  FakeOwner owner;

 private:
  int32_t savedSpeed_ = 0;
  int32_t savedAntialiasing_ = 1;
};

}  // namespace textbox_test
