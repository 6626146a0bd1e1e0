// The programs' resources as they are built in: every template the programs open is there, its
// controls lie inside it, the pages fit the settings sheet, every caption fits its control in the
// dialogs' font, and the menu and accelerators carry the command ids the windows act on.
#include "resources/program_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "platform/dialog/dialog.h"
#include "platform/window/layer_host.h"
#include "platform/window/window_messages.h"

namespace {

using platform::DialogTemplate;

const DialogTemplate& dialogOf(const platform::Resources& r, int32_t id) {
  static const DialogTemplate none;
  auto it = r.dialogs.find(id);
  return it == r.dialogs.end() ? none : it->second;
}

TEST(ProgramResourcesTest, EveryTemplateIsThereWithItsControlsInsideIt) {
  const auto player = resources::playerResources();
  const auto updater = resources::updaterResources();
  std::set<int32_t> ids;
  for (const auto& [id, t] : player->dialogs) ids.insert(id);
  EXPECT_EQ(ids, (std::set<int32_t>{106, 107, 108, 109, 110, 111, 112, 113, 114}));
  ASSERT_EQ(updater->dialogs.count(102), 1u);
  EXPECT_TRUE(updater->menus.empty());

  for (const auto* r : {player.get(), updater.get()}) {
    for (const auto& [id, t] : r->dialogs) {
      std::set<intptr_t> controls;
      for (const auto& item : t.items) {
        EXPECT_GE(item.rect.left, 0) << id << " " << item.id;
        EXPECT_GE(item.rect.top, 0) << id << " " << item.id;
        EXPECT_LE(item.rect.right, t.rect.width()) << id << " " << item.id;
        EXPECT_LE(item.rect.bottom, t.rect.height()) << id << " " << item.id;
        if (item.id != -1) {
          EXPECT_TRUE(controls.insert(item.id).second) << id << " repeats " << item.id;
        }
      }
    }
  }
}

TEST(ProgramResourcesTest, ThePagesAreChildDialogsInsideTheSheetsTabControl) {
  const auto player = resources::playerResources();
  const DialogTemplate& sheet = dialogOf(*player, 106);
  platform::PixelRect tab;
  for (const auto& item : sheet.items) {
    if (item.id == 1005) tab = item.rect;
  }
  ASSERT_EQ(tab.width(), 260);
  for (int32_t page : {108, 109, 110, 111, 114}) {
    const DialogTemplate& t = dialogOf(*player, page);
    EXPECT_TRUE(t.style & platform::WS_CHILD) << page;
    EXPECT_FALSE(t.style & platform::WS_CAPTION) << page;
    EXPECT_EQ(t.rect.left, 10) << page;
    EXPECT_EQ(t.rect.top, 27) << page;
    EXPECT_LE(t.rect.right, tab.right) << page;
    EXPECT_LE(t.rect.bottom, tab.bottom) << page;
  }
}

// A caption as a control shows it: "&" marks the mnemonic and "&&" stands for "&" (neither byte
// is ever the second of a double-byte character).
std::string shownText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// What of a control's caption does not fit the control as the dialog layer lays it out: its
// rectangle in pixels of the template's font, the text in that font at the dialog's pixel size,
// placed as the layer places it. Empty when it all fits.
std::string overflow(const DialogTemplate& t, const platform::DialogItemTemplate& item) {
  const platform::DialogBaseUnits units = platform::dialogBaseUnits(t.face, t.pointSize);
  const float width = static_cast<float>(std::lround(item.rect.width() * units.x / 4.0));
  const float height = static_cast<float>(std::lround(item.rect.height() * units.y / 8.0));
  const int32_t pixels = static_cast<int32_t>(std::lround(t.pointSize * 96 / 72.0));
  const float size = static_cast<float>(pixels);
  const std::string text = shownText(item.text);
  auto measure = [&](const std::string& s, float wrap) { return platform::layerTextSize(s, pixels, wrap); };
  auto tooBig = [&](platform::LayerTextSize used, float roomX, float roomY) {
    if (used.width <= roomX && used.height <= roomY) return std::string();
    return "needs " + std::to_string(used.width) + " x " + std::to_string(used.height) + " pixels, has " +
           std::to_string(roomX) + " x " + std::to_string(roomY);
  };
  if (item.className == "BUTTON") {
    switch (item.style & platform::BS_TYPEMASK) {
      case platform::BS_PUSHBUTTON:
      case platform::BS_DEFPUSHBUTTON:
        // Centred inside the frame padding of 3 x 1 pixels.
        return tooBig(measure(text, 0), width - 6, height - 2);
      case platform::BS_GROUPBOX:
        // Over the top line from 8 pixels in, on a patch 2 pixels wider.
        return tooBig(measure(text, 0), width - 10, height);
      case platform::BS_OWNERDRAW:
        return {};
      default: {
        // A check box or radio button: its mark of the text's height 1 pixel in, a gap of 4,
        // then the text, wrapped when the control has room for two lines.
        const float left = 1 + std::min(size + 1, height) + 4;
        const float wrap = height >= 2 * size ? width - left : 0;
        return tooBig(measure(text, wrap), width - left, height);
      }
    }
  }
  if (item.className != "STATIC") return {};
  // A static, line by line; a left-aligned one wraps a line of words or double-byte characters
  // when it has room for two lines; a sunken one is 2 pixels in and 1 down.
  const bool sunken = (item.style & platform::SS_SUNKEN) != 0;
  const bool left = (item.style & 3) == platform::SS_LEFT;
  platform::LayerTextSize all{0, sunken ? 1.0f : 0.0f};
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const bool breakable = std::any_of(line.begin(), line.end(), [](char c) { return c == ' ' || (c & 0x80); });
    const float wrap = left && breakable && height >= 2 * size ? width - 2 : 0;
    const platform::LayerTextSize used = measure(line, wrap);
    all.width = std::max(all.width, used.width + (sunken ? 2 : 0));
    all.height += std::max(used.height, size) + (end == text.size() ? 0 : 1);
    start = end + 1;
  }
  return tooBig(all, width, height);
}

// The settings dialog's pages, the save comment, the name entry and the updater's dialog show
// every caption whole: none is wider or taller than its control in the font the layer draws.
TEST(ProgramResourcesTest, EveryCaptionFitsItsControl) {
  for (const auto& resources : {resources::playerResources(), resources::updaterResources()}) {
    for (const auto& [id, t] : resources->dialogs) {
      for (const auto& item : t.items) {
        if (item.text.empty()) continue;
        const std::string wrong = overflow(t, item);
        EXPECT_EQ(wrong, "") << "template " << id << ", control " << item.id << " \"" << item.text << "\"";
      }
    }
  }
}

TEST(ProgramResourcesTest, TemplatesKeepTheirTextsStylesAndDefaults) {
  const auto player = resources::playerResources();
  const DialogTemplate& name = dialogOf(*player, 113);
  // "名前を入力してください" in code page 932.
  EXPECT_EQ(name.caption, "\x96\xbc\x91\x4f\x82\xf0\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2");
  EXPECT_FALSE(name.style & platform::WS_SYSMENU);
  ASSERT_EQ(name.items.size(), 6u);
  EXPECT_EQ(name.items[0].id, 1);
  EXPECT_EQ(name.items[0].style & platform::BS_TYPEMASK, uint32_t{platform::BS_DEFPUSHBUTTON});
  EXPECT_EQ(name.items[3].id, 1006);
  EXPECT_EQ(name.items[3].rect, (platform::PixelRect{15, 19, 64, 31}));

  const DialogTemplate& update = dialogOf(*resources::updaterResources(), 102);
  EXPECT_EQ(update.style, 0x80C808C0u);
  EXPECT_EQ(update.rect.width(), 211);
  EXPECT_EQ(update.rect.height(), 101);
  for (const auto& item : update.items) {
    if (item.className != "BUTTON") continue;
    // Cancel (2) is the default button, OK (1) is not.
    EXPECT_EQ((item.style & platform::BS_TYPEMASK) == platform::BS_DEFPUSHBUTTON, item.id == 2) << item.id;
  }
  // The sunken note keeps its line break.
  EXPECT_NE(update.items[3].text.find('\n'), std::string::npos);
  EXPECT_TRUE(update.items[3].style & platform::SS_SUNKEN);
}

TEST(ProgramResourcesTest, TheMenuAndTheAcceleratorsCarryTheWindowsCommands) {
  const auto player = resources::playerResources();
  ASSERT_EQ(player->menus.count(104), 1u);
  const platform::Menu& popup = player->menus.at(104).popups.at(0).second;
  std::vector<uint32_t> ids;
  for (const auto& item : popup.items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{40019, 0, 40015, 40021, 40017, 40016, 0, 40011, 40012, 40013, 40014, 0, 40020,
                                        40018}));
  // "スキップ\tCtrl+N"
  EXPECT_EQ(popup.items[2].text, "\x83\x58\x83\x4c\x83\x62\x83\x76\tCtrl+N");

  ASSERT_EQ(player->accelerators.count(103), 1u);
  std::vector<std::pair<uint32_t, uint16_t>> keys;
  for (const auto& a : player->accelerators.at(103)) {
    EXPECT_TRUE(a.control && !a.shift && !a.alt) << a.command;
    keys.emplace_back(a.virtualKey, a.command);
  }
  EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uint16_t>>{{'S', 40001},
                                                              {'L', 40002},
                                                              {'T', 40003},
                                                              {'F', 40004},
                                                              {'N', 40005},
                                                              {'M', 40006},
                                                              {'B', 40007},
                                                              {'A', 40022},
                                                              {'E', 40023}}));
}

TEST(ProgramResourcesTest, ThePlayerHasItsIconWithClearCorners) {
  const auto player = resources::playerResources();
  ASSERT_EQ(player->icons.count(101), 1u);
  const platform::Icon& icon = *player->icons.at(101);
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  EXPECT_EQ(icon.argb.front() >> 24, 0u);
  EXPECT_EQ(icon.argb[16 * 32 + 16] >> 24, 0xFFu);
}

}  // namespace

