/*
 * Checks loadSettings and saveSettings with the fixture's ScopedTestRegistry in place. The fixture
 * installs a processor-facts source that returns facts_, so each test picks the clock and the MMX
 * support before it loads, and TearDown puts the previous source back. The tests cover the
 * defaults at each clock threshold, the stored values that replace a default, the single batched
 * save, and the defaults a save leaves unwritten.
 */
#include "core/registry_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/game_settings.h"
#include "foundation/testing/settings_test_support.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_text.h"
#include "platform/testing/fixed_system_info.h"
#include "platform/testing/scoped_system_info.h"
#include "platform/testing/scoped_test_registry.h"

namespace {

namespace fs = std::filesystem;

const KTString kPrefix(kSettingsKeyPrefix, -1);
const KTString kName("GAME", -1);
constexpr const char* kKey = "Software\\quillmarc\\GAME";

// Same order as kSettings, so the expected vectors below line up with it by index.
const std::vector<std::string> kOrder = {
    "MMXUsed",     "FullScreen",   "SkipEffect",      "SkipHold",      "SkipMessage", "SkipMode",
    "shading",     "EditComment",  "MovieMode",       "MovieSkip",     "Antialiasing", "BackgroundTrans",
    "MessageEffect", "AutoHitret", "HitretWait",      "VoiceSync",     "MessageSpeed", "TimeOut"};

// Finds the atomic by the name's position in kOrder; an unknown name fails the test and returns
// MMXUsed so the caller still gets a reference.
std::atomic<int32_t>& setting(const std::string& name) {
  static const std::vector<std::atomic<int32_t>*> values = {
      &GameSettings::MMXUsed,      &GameSettings::FullScreen,    &GameSettings::SkipEffect,
      &GameSettings::SkipHold,     &GameSettings::SkipMessage,   &GameSettings::SkipMode,
      &GameSettings::shading,      &GameSettings::EditComment,   &GameSettings::MovieMode,
      &GameSettings::MovieSkip,    &GameSettings::Antialiasing,  &GameSettings::BackgroundTrans,
      &GameSettings::MessageEffect, &GameSettings::AutoHitret,   &GameSettings::HitretWait,
      &GameSettings::VoiceSync,    &GameSettings::MessageSpeed,  &GameSettings::TimeOut};
  for (size_t i = 0; i < kOrder.size(); ++i)
    if (kOrder[i] == name) return *values[i];
  ADD_FAILURE() << "no setting " << name;
  return *values[0];
}

class RegistrySettingsTest : public ::testing::Test {
 protected:
  // The lambda reads facts_ each time loadSettings calls it, so a test sets facts_ before a load
  // and no clock is measured.
  void SetUp() override { previous_ = installProcessorFactsSource([this] { return facts_; }); }
  void TearDown() override { installProcessorFactsSource(previous_); }

  platform::RegistryKey createKey() {
    platform::RegistryKey key;
    EXPECT_EQ(platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, kKey, key, nullptr), 0u);
    return key;
  }

  platform::ScopedTestRegistry registry_;
  ProcessorFacts facts_{800, true};
  ProcessorFactsSource previous_;
};

TEST_F(RegistrySettingsTest, FirstRunTakesEveryDefault) {
  facts_ = {800, true};
  loadSettings(kPrefix, kName);
  // At 800 MHz every clock test takes its fast side: SkipEffect 0 (not <= 250), shading 0 (not <
  // 390), MovieMode 1 (not < 200), MessageSpeed 3 (not <= 220).
  const std::vector<int32_t> expected = {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1, 3, 20};
  for (size_t i = 0; i < kOrder.size(); ++i) EXPECT_EQ(setting(kOrder[i]), expected[i]) << kOrder[i];

  facts_ = {800, false};
  // Nothing was stored, so the second load works MMXUsed out again from the new facts.
  loadSettings(kPrefix, kName);
  EXPECT_EQ(GameSettings::MMXUsed, 0);
  // Reading creates no key.
  platform::RegistryKey key;
  EXPECT_NE(platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kKey, key), 0u);
}

TEST_F(RegistrySettingsTest, ClockThresholdsOfTheDefaults) {
  struct Row {
    int32_t mhz;
    int32_t skipEffect, shading, movieMode, messageSpeed;
  };
  // Each boundary flips one default: MovieMode leaves 2 at 200, MessageSpeed becomes 3 at 221,
  // SkipEffect becomes 0 at 251 and shading becomes 0 at 390.
  const Row rows[] = {
      {0, 1, 1, 2, 0},     // not measured
      {199, 1, 1, 2, 0},   {200, 1, 1, 1, 0}, {220, 1, 1, 1, 0}, {221, 1, 1, 1, 3},
      {250, 1, 1, 1, 3},   {251, 0, 1, 1, 3}, {389, 0, 1, 1, 3}, {390, 0, 0, 1, 3},
  };
  for (const Row& r : rows) {
    facts_ = {r.mhz, true};
    loadSettings(kPrefix, kName);
    EXPECT_EQ(GameSettings::SkipEffect, r.skipEffect) << r.mhz << " MHz";
    EXPECT_EQ(GameSettings::shading, r.shading) << r.mhz << " MHz";
    EXPECT_EQ(GameSettings::MovieMode, r.movieMode) << r.mhz << " MHz";
    EXPECT_EQ(GameSettings::MessageSpeed, r.messageSpeed) << r.mhz << " MHz";
  }
}

TEST_F(RegistrySettingsTest, WithoutFactsOfItsOwnTheDefaultsFollowTheMeasuredProcessor) {
  // The run's one measurement; no other test of this program measures.
  platform::FixedSystemInfo machine;
  machine.setProcessor("GenuineIntel", 6, 5, 2, true, 220);
  platform::ScopedSystemInfo scope(machine);
  installProcessorFactsSource(nullptr);
  GameSettings::MMXUsed = 0;
  loadSettings(kPrefix, kName);
  EXPECT_EQ(machine.sleptMs(), 500u);
  EXPECT_EQ(GameSettings::MMXUsed, 1);
  // 220 MHz is on the slow side of 250, 390 and the inclusive 220, but not below 200, hence
  // MovieMode 1 and MessageSpeed 0.
  EXPECT_EQ(GameSettings::SkipEffect, 1);
  EXPECT_EQ(GameSettings::shading, 1);
  EXPECT_EQ(GameSettings::MovieMode, 1);
  EXPECT_EQ(GameSettings::MessageSpeed, 0);
}

TEST_F(RegistrySettingsTest, StoredValuesReplaceDefaultsWhenTheyFitInFourBytes) {
  platform::RegistryKey key = createKey();
  key.setDword("FullScreen", 1);
  key.setDword("SkipEffect", 0);         // a slow clock would default it to 1
  key.setDword("MovieMode", 0);          // 0 means movies off
  key.setDword("MessageSpeed", 0x10007);  // only the low 16 bits count
  key.setString("SkipMode", "1234");      // five bytes with the zero: too long, default stays
  key.setString("EditComment", "0");      // two bytes: the type plays no part
  const unsigned char oneByte = 9;
  key.setValue("HitretWait", platform::REG_BINARY, &oneByte, 1);
  // TimeOut is missing.

  facts_ = {100, true};
  // At 100 MHz the defaults would be SkipEffect 1, MovieMode 2 and MessageSpeed 0, so each stored
  // value shows against them.
  loadSettings(kPrefix, kName);
  EXPECT_EQ(GameSettings::FullScreen, 1);
  EXPECT_EQ(GameSettings::SkipEffect, 0);
  EXPECT_EQ(GameSettings::MovieMode, 2);
  EXPECT_EQ(GameSettings::MessageSpeed, 7);
  EXPECT_EQ(GameSettings::SkipMode, 0);
  EXPECT_EQ(GameSettings::EditComment, '0');  // "0" and its zero over the low bytes of 1
  // One byte over the default 0 gives 9, since the default's upper bytes are zero.
  EXPECT_EQ(GameSettings::HitretWait, 9);
  EXPECT_EQ(GameSettings::TimeOut, 20);
  EXPECT_EQ(GameSettings::shading, 1);

  key.setDword("MovieMode", 0x20000);  // low half 0: movies off as well
  loadSettings(kPrefix, kName);
  EXPECT_EQ(GameSettings::MovieMode, 2);
}

TEST_F(RegistrySettingsTest, SaveWritesEveryChangedValueInOneWriteAsDwords) {
  createKey();
  loadSettings(kPrefix, kName);
  // Adding one makes every value differ from the default it was just given, so all eighteen are
  // written.
  for (const std::string& name : kOrder) setting(name) = setting(name) + 1;
  GameSettings::MessageSpeed = -1;  // a 16-bit setting goes out zero-extended
  // TimeOut is 16-bit: only 0x2345 goes out.
  GameSettings::TimeOut = 0x12345;

  // The file is written once, and that write holds all eighteen values.
  std::vector<size_t> valuesPerWrite;
  // The hook sees the file of each registry write and counts the values under each three-part key
  // path, as kKey has, giving one entry per write.
  platform::installRegistryWriteHook([&](const fs::path& temporary) {
    std::ifstream in(temporary, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const platform::RegistryParseResult parsed = platform::parseRegistryText(text);
    for (const auto& [path, values] : parsed.tree.keys())
      if (path.size() == 3) valuesPerWrite.push_back(values.size());
  });
  EXPECT_TRUE(saveSettings(kPrefix, kName));
  platform::installRegistryWriteHook(nullptr);
  EXPECT_EQ(valuesPerWrite, std::vector<size_t>{kOrder.size()});

  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kKey, key), 0u);
  for (const std::string& name : kOrder) {
    // Room for 8 bytes lets a longer value still be read, so the size check proves each value is a
    // 4-byte double word.
    uint32_t type = 0, size = 8, value = 0;
    uint64_t room = 0;
    ASSERT_EQ(key.queryValue(name, &type, &room, &size), 0u) << name;
    EXPECT_EQ(type, platform::REG_DWORD) << name;
    EXPECT_EQ(size, 4u) << name;
    value = static_cast<uint32_t>(room);
    const uint32_t expected = name == "MessageSpeed" ? 0xFFFFu
                              : name == "TimeOut"    ? 0x2345u
                                                     : static_cast<uint32_t>(setting(name).load());
    EXPECT_EQ(value, expected) << name;
  }

  // What was saved reads back.
  GameSettings::SkipHold = 0;
  loadSettings(kPrefix, kName);
  // SkipHold was saved as 0 + 1, so the load brings back the stored 1.
  EXPECT_EQ(GameSettings::SkipHold, 1);
  EXPECT_EQ(GameSettings::MessageSpeed, 0xFFFF);
}

TEST_F(RegistrySettingsTest, SaveStoresNoDefaultThatWasNeitherReadNorChanged) {
  // A processor that could not be measured gives the slow-machine defaults.
  facts_ = {0, false};
  platform::RegistryKey stored = createKey();
  stored.setDword("TimeOut", 20);  // read, though equal to its default
  loadSettings(kPrefix, kName);
  ASSERT_EQ(GameSettings::SkipEffect, 1);
  GameSettings::SkipHold = 1;
  saveSettings(kPrefix, kName);

  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, kKey, key), 0u);
  std::vector<std::string> written;
  for (const std::string& name : kOrder) {
    uint32_t size = 4;
    uint32_t value = 0;
    if (key.queryValue(name, nullptr, &value, &size) == 0) written.push_back(name);
  }
  // SkipHold was changed and TimeOut was read; every other setting kept an unread default and was
  // skipped.
  EXPECT_EQ(written, (std::vector<std::string>{"SkipHold", "TimeOut"}));

  // A setting once stored is stored again, even when it goes back to its default.
  GameSettings::SkipHold = 0;
  // SkipHold now equals its loaded value, but the last save set its stored flag, so it is written
  // again.
  saveSettings(kPrefix, kName);
  uint32_t size = 4;
  uint32_t value = 7;
  ASSERT_EQ(key.queryValue("SkipHold", nullptr, &value, &size), 0u);
  EXPECT_EQ(value, 0u);

  // The next run, measured, takes its own defaults for what was never stored.
  facts_ = {800, true};
  loadSettings(kPrefix, kName);
  // These three were never stored, so 800 MHz with MMX gives 0, 1 and 3 in place of the slow
  // defaults.
  EXPECT_EQ(GameSettings::SkipEffect, 0);
  EXPECT_EQ(GameSettings::MMXUsed, 1);
  EXPECT_EQ(GameSettings::MessageSpeed, 3);
}

}  // namespace

TEST_F(RegistrySettingsTest, SaveSaysWhetherTheSettingsWereWritten) {
  ScopedSetting skipHold(GameSettings::SkipHold, 1);
  EXPECT_TRUE(saveSettings(kPrefix, kName));
  // A registry whose folder is a file takes nothing.
  const std::filesystem::path blocked = registry_.path() / "blocked";
  std::ofstream(blocked).put('x');
  // Points the registry folder at a plain file and reloads, so making or writing the key fails and
  // saveSettings returns false.
  setenv("VNPLAYER_REGISTRY_DIR", blocked.c_str(), 1);
  platform::reloadRegistry();
  EXPECT_FALSE(saveSettings(kPrefix, kName));
  setenv("VNPLAYER_REGISTRY_DIR", registry_.path().c_str(), 1);
  platform::reloadRegistry();
}
