#include "core/registry_settings.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/game_settings.h"
#include "platform/registry/registry.h"
#include "ui/cpu_info.h"

namespace {

struct SettingRow {
  const char* valueName;
  std::atomic<int32_t>* value;
  // Held in 16 bits: only the low half of the stored double word counts.
  bool sixteenBit;
  int32_t (*defaultFor)(const ProcessorFacts&);
};

template <int32_t V>
int32_t fixed(const ProcessorFacts&) {
  return V;
}

// The clock thresholds compare whole megahertz.
const std::array<SettingRow, 18> kSettings = {{
    {"MMXUsed", &GameSettings::MMXUsed, false, [](const ProcessorFacts& p) { return p.hasMmx ? 1 : 0; }},
    {"FullScreen", &GameSettings::FullScreen, false, fixed<0>},
    {"SkipEffect", &GameSettings::SkipEffect, false, [](const ProcessorFacts& p) { return p.mhz <= 250 ? 1 : 0; }},
    {"SkipHold", &GameSettings::SkipHold, false, fixed<0>},
    {"SkipMessage", &GameSettings::SkipMessage, false, fixed<0>},
    {"SkipMode", &GameSettings::SkipMode, false, fixed<0>},
    {"shading", &GameSettings::shading, false, [](const ProcessorFacts& p) { return p.mhz < 390 ? 1 : 0; }},
    {"EditComment", &GameSettings::EditComment, false, fixed<1>},
    {"MovieMode", &GameSettings::MovieMode, true, [](const ProcessorFacts& p) { return p.mhz < 200 ? 2 : 1; }},
    {"MovieSkip", &GameSettings::MovieSkip, false, fixed<0>},
    {"Antialiasing", &GameSettings::Antialiasing, false, fixed<1>},
    {"BackgroundTrans", &GameSettings::BackgroundTrans, false, fixed<1>},
    {"MessageEffect", &GameSettings::MessageEffect, false, fixed<1>},
    {"AutoHitret", &GameSettings::AutoHitret, false, fixed<0>},
    {"HitretWait", &GameSettings::HitretWait, false, fixed<0>},
    {"VoiceSync", &GameSettings::VoiceSync, false, fixed<1>},
    {"MessageSpeed", &GameSettings::MessageSpeed, true, [](const ProcessorFacts& p) { return p.mhz <= 220 ? 0 : 3; }},
    {"TimeOut", &GameSettings::TimeOut, true, fixed<20>},
}};

std::mutex sourceMutex;
ProcessorFactsSource factsSource;

// What loadSettings gave each setting. A default that was neither read nor stored is written
// only once it has changed: it is the run's guess (from a processor that may not have been
// measured), not the user's choice, and the next run makes its own.
struct LoadedSetting {
  bool loaded = false;  // false until loadSettings: saveSettings then writes the value
  bool stored = false;  // the registry holds the setting (read, or written since)
  int32_t value = 0;
};
std::mutex loadedMutex;
std::array<LoadedSetting, 18> loadedSettings;

// The thresholds of the clock-dependent defaults: the defaults need only the clock's side of
// each, which the start of the count usually tells long before its end.
constexpr int32_t kClockThresholds[] = {200, 220, 250, 390};

ProcessorFacts currentFacts() {
  std::lock_guard lock(sourceMutex);
  if (factsSource) return factsSource();
  return ProcessorFacts{cpuMhzForThresholds(kClockThresholds), cpuHasMmx() != 0};
}

KTString keyName(const KTString& keyPrefix, const KTString& name) {
  KTString key;
  key.format("%s%s", keyPrefix.text(), name.text());
  return key;
}

uint32_t littleEndian(const std::array<unsigned char, 4>& b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

ProcessorFactsSource installProcessorFactsSource(ProcessorFactsSource source) {
  std::lock_guard lock(sourceMutex);
  return std::exchange(factsSource, std::move(source));
}

void loadSettings(const KTString& keyPrefix, const KTString& name) {
  const ProcessorFacts facts = currentFacts();
  platform::RegistryKey key;
  const bool open =
      platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, keyName(keyPrefix, name).view(), key) == 0;
  std::lock_guard lock(loadedMutex);
  for (size_t i = 0; i < kSettings.size(); ++i) {
    const SettingRow& row = kSettings[i];
    const uint32_t fallback = static_cast<uint32_t>(row.defaultFor(facts));
    // A value shorter than 4 bytes overwrites only the low bytes of the default, as a read
    // into the variable itself does.
    std::array<unsigned char, 4> bytes = {static_cast<unsigned char>(fallback), static_cast<unsigned char>(fallback >> 8),
                                          static_cast<unsigned char>(fallback >> 16),
                                          static_cast<unsigned char>(fallback >> 24)};
    uint32_t size = static_cast<uint32_t>(bytes.size());
    uint32_t stored = fallback;
    const bool read = open && key.queryValue(row.valueName, nullptr, bytes.data(), &size) == 0;
    if (read) stored = littleEndian(bytes);
    int32_t value = row.sixteenBit ? static_cast<int32_t>(stored & 0xFFFFu) : static_cast<int32_t>(stored);
    if (row.value == &GameSettings::MovieMode && value == 0) value = 2;  // 0 means movies off
    row.value->store(value);
    loadedSettings[i] = {true, read, value};
  }
}

bool saveSettings(const KTString& keyPrefix, const KTString& name) {
  platform::RegistryKey key;
  if (platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, keyName(keyPrefix, name).view(), key,
                                    nullptr) != 0)
    return false;
  std::lock_guard lock(loadedMutex);
  // One write of the registry for them all.
  std::array<std::array<char, 4>, kSettings.size()> words{};
  std::vector<platform::NamedRegistryValue> batch;
  std::vector<LoadedSetting*> written;
  for (size_t i = 0; i < kSettings.size(); ++i) {
    const SettingRow& row = kSettings[i];
    LoadedSetting& loaded = loadedSettings[i];
    const int32_t current = row.value->load();
    if (loaded.loaded && !loaded.stored && current == loaded.value) continue;
    const auto value = static_cast<uint32_t>(current);
    const uint32_t word = row.sixteenBit ? (value & 0xFFFFu) : value;
    for (size_t b = 0; b < 4; ++b) words[i][b] = static_cast<char>(word >> (8 * b));
    batch.push_back({row.valueName, platform::REG_DWORD, std::string_view(words[i].data(), 4)});
    written.push_back(&loaded);
  }
  if (batch.empty()) return true;
  if (key.setValues(batch) != 0) return false;
  for (LoadedSetting* loaded : written) loaded->stored = true;
  return true;
}
