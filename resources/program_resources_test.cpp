// The programs' resources as they are built in: every template the programs open is there, its
// controls lie inside it, the pages fit the settings sheet, and the menu and accelerators carry
// the command ids the windows act on.
#include "resources/program_resources.h"

#include <gtest/gtest.h>

#include <set>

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

