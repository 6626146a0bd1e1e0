#include "ui/cpu_info.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/game_settings.h"
#include "platform/testing/fixed_system_info.h"
#include "platform/testing/scoped_system_info.h"
#include "platform/text/cp932.h"

namespace {

std::string str(const KTString& s) { return std::string(s.view()); }

struct ProcessorCase {
  const char* what;
  const char* vendor;
  uint32_t family, model, stepping;
  bool mmx;
  int64_t mhz;  // negative: no time-stamp counter
  uint64_t tscStart;
  const char* name;
  int32_t measuredMhz;
};

TEST(MeasureProcessor, DescribesTheProcessorAndCountsItsClock) {
  const ProcessorCase cases[] = {
      {"classic", "GenuineIntel", 6, 8, 3, true, 800, 0, "GenuineIntel Family 6 Model 8 Stepping 3 800MHz with MMX", 800},
      {"no counter", "AuthenticAMD", 5, 4, 1, true, -1, 0, "AuthenticAMD Family 5 Model 4 Stepping 1 with MMX", 0},
      {"no MMX", "CyrixInstead", 4, 9, 2, false, 133, 7, "CyrixInstead Family 4 Model 9 Stepping 2 133MHz", 133},
      // 2.5e9 ticks in the half second: negative as a signed 32-bit difference.
      {"above 4.3 GHz", "GenuineIntel", 6, 7, 1, true, 5000, 0, "GenuineIntel Family 6 Model 7 Stepping 1 5000MHz with MMX",
       5000},
      // The low halves wrap between the two reads.
      {"across 2^32", "GenuineIntel", 6, 7, 1, true, 3000, 0x1FFFFFF00ull,
       "GenuineIntel Family 6 Model 7 Stepping 1 3000MHz with MMX", 3000},
  };
  for (const ProcessorCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FixedSystemInfo machine;
    machine.setProcessor(c.vendor, c.family, c.model, c.stepping, c.mmx, c.mhz, c.tscStart);
    const ProcessorMeasurement m = measureProcessor(machine);
    EXPECT_EQ(str(m.name), c.name);
    EXPECT_EQ(m.mhz, c.measuredMhz);
    EXPECT_EQ(m.hasMmx, c.mmx);
    // The counter is read before, 5 ms into and after one half-second count, and only when
    // there is one.
    EXPECT_EQ(machine.sleptMs(), c.mhz >= 0 ? 500u : 0u);
    EXPECT_EQ(machine.counterReads(), c.mhz >= 0 ? 3 : 0);
  }
}

TEST(MeasureProcessor, EstimatesTheClockFromTheTimeThatReallyPassed) {
  // 800 MHz, but the count's second sleep ran 50 ms long: the count divides by the 500 ms it
  // asked for and reads 880 MHz; the estimate of its first 5 ms, by the time they took, 800.
  platform::FixedSystemInfo machine;
  machine.setProcessor("GenuineIntel", 6, 8, 3, true, 800);
  machine.counterReadings = {1000, 1000 + 800ull * 5000, 1000 + 800ull * 550000};
  bool mmx = false;
  double estimate = -1;
  const ProcessorMeasurement m = measureProcessor(machine, [&](bool has) { mmx = has; },
                                                  [&](double mhz) { estimate = mhz; });
  EXPECT_TRUE(mmx);
  EXPECT_DOUBLE_EQ(estimate, 800.0);
  EXPECT_EQ(m.mhz, 880);

  // Without a counter the estimate is 0 at once.
  machine.setProcessor("AuthenticAMD", 5, 4, 1, true, -1);
  estimate = -1;
  measureProcessor(machine, nullptr, [&](double mhz) { estimate = mhz; });
  EXPECT_EQ(estimate, 0.0);
}

TEST(MeasureProcessor, UsesOnlyTheBaseFieldsAndGivesUpWithoutLeafOne) {
  platform::FixedSystemInfo machine;
  machine.setProcessor("GenuineIntel", 15, 2, 9, true, 1000);
  machine.leaves[1].eax |= 0x0FF30000;  // extended family and model
  EXPECT_EQ(str(measureProcessor(machine).name), "GenuineIntel Family 15 Model 2 Stepping 9 1000MHz with MMX");

  // A counter that stands still (or goes back) gives no clock.
  machine.setProcessor("GenuineIntel", 6, 8, 3, false, 0, 1000);
  machine.counterReadings = {5000, 4500, 4000};
  const ProcessorMeasurement backwards = measureProcessor(machine);
  EXPECT_EQ(backwards.mhz, 0);
  EXPECT_EQ(str(backwards.name), "GenuineIntel Family 6 Model 8 Stepping 3");

  // The highest leaf 0: nothing is known and nothing waits.
  machine.leaves[0].eax = 0;
  const ProcessorMeasurement none = measureProcessor(machine);
  EXPECT_TRUE(none.name.isEmpty());
  EXPECT_FALSE(none.hasMmx);
  EXPECT_EQ(machine.sleptMs(), 1000u);  // only the two measurements before
}

// Every test of this program that constructs a CpuInfo installs this machine, so the one
// measurement of the run sees it whichever test runs first.
class CpuInfoTest : public testing::Test {
 protected:
  CpuInfoTest() : scope_(machine) {
    machine.setProcessor("GenuineIntel", 6, 8, 3, true, 800);
    machine.name = "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0 x86_64)";
    machine.display = {1920, 1080, 32, 60};
    machine.memory = {16ull << 30, (8ull << 30) + 512};
    machine.folder = "C:\\usr";
    machine.disk = {100ull << 30, (500ull << 30) + (1 << 19)};
  }

  platform::FixedSystemInfo machine;

 private:
  platform::ScopedSystemInfo scope_;
};

TEST_F(CpuInfoTest, MeasuresOncePerRunAndSetsMmxUsedEveryTime) {
  GameSettings::MMXUsed = 0;
  { CpuInfo first; }
  EXPECT_EQ(str(cpuName()), "GenuineIntel Family 6 Model 8 Stepping 3 800MHz with MMX");
  EXPECT_EQ(cpuMhz(), 800);
  EXPECT_EQ(cpuHasMmx(), 1);
  EXPECT_EQ(GameSettings::MMXUsed, 1);

  const int reads = machine.counterReads();
  GameSettings::MMXUsed = 0;
  CpuInfo second;
  detectCpu();
  EXPECT_EQ(machine.counterReads(), reads);  // no second count
  EXPECT_EQ(machine.sleptMs(), static_cast<uint64_t>(reads) / 3 * 500);
  EXPECT_EQ(cpuMhz(), 800);
  EXPECT_EQ(GameSettings::MMXUsed, 1);
}

TEST_F(CpuInfoTest, ComposesTheVersionPageText) {
  CpuInfo info;
  const std::string expected = platform::cp932::fromUtf8(
      "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0 x86_64)\r\n"
      "GenuineIntel Family 6 Model 8 Stepping 3 800MHz with MMX\r\n"
      "画面解像度: 1920×1080 32Bits リフレッシュレート 60Hz\r\n"
      "メモリ 空き容量: 8388608KB ／ 総容量: 16777216KB\r\n"
      "システムドライブ:C:\\  空き容量: 102400 MB ／ 総容量: 512000 MB\r\n");
  EXPECT_EQ(str(composeSystemText(info)), expected);
  EXPECT_EQ(machine.diskPaths, std::vector<std::string>{"C:\\"});
}

TEST_F(CpuInfoTest, UnknownFactsReadAsZero) {
  machine.display = {800, 600, 16, 0};
  machine.memoryKnown = false;
  machine.diskKnown = false;
  machine.folder = "X";  // no backslash: the first character stands for the drive
  machine.name.clear();
  CpuInfo info;
  const std::string expected = platform::cp932::fromUtf8(
      "\r\n"
      "GenuineIntel Family 6 Model 8 Stepping 3 800MHz with MMX\r\n"
      "画面解像度: 800×600 16Bits\r\n"
      "メモリ 空き容量: 0KB ／ 総容量: 0KB\r\n"
      "システムドライブ:X  空き容量: 0 MB ／ 総容量: 0 MB\r\n");
  EXPECT_EQ(str(composeSystemText(info)), expected);

  // A name is read once and kept by the object.
  machine.name = "first";
  EXPECT_EQ(str(info.osName()), "first");
  machine.name = "later";
  EXPECT_EQ(str(info.osName()), "first");
  CpuInfo fresh;
  EXPECT_EQ(str(fresh.osName()), "later");
}

}  // namespace
