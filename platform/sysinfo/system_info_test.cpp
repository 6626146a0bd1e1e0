#include "platform/sysinfo/system_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "platform/testing/fixed_system_info.h"
#include "platform/testing/scoped_system_info.h"

namespace platform {
namespace {

TEST(MachineInfo, ReportsThisMachine) {
  SystemInfo& machine = systemInfo();
#if defined(__x86_64__)
  const CpuidRegisters zero = machine.cpuid(0);
  EXPECT_GE(zero.eax, 1u);  // every x86-64 processor has leaf 1
  EXPECT_NE(zero.ebx, 0u);  // the vendor text
  EXPECT_NE(machine.cpuid(1).edx & (1u << 23), 0u) << "x86-64 always has MMX";
  const uint64_t first = machine.readTimeStampCounter();
  EXPECT_GT(machine.readTimeStampCounter(), first);
#endif

  PhysicalMemory memory;
  ASSERT_TRUE(machine.physicalMemory(memory));
  EXPECT_GT(memory.totalBytes, 0u);
  EXPECT_LE(memory.availableBytes, memory.totalBytes);

  // The system folder lies on C:, which is the root file system.
  const std::string folder = machine.systemFolder();
  EXPECT_EQ(folder.substr(0, 3), "C:\\");
  DiskSpace disk;
  ASSERT_TRUE(machine.diskSpace("C:\\", disk));
  EXPECT_GT(disk.totalBytes, 0u);
  EXPECT_LE(disk.freeBytes, disk.totalBytes);
  EXPECT_FALSE(machine.diskSpace("C:\\no such folder here\\x", disk));

  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_NE(machine.systemName().find(std::string(names.sysname) + " " + names.release), std::string::npos);

  // Nothing has started the display here.
  const DisplayMode mode = machine.displayMode();
  EXPECT_EQ(mode.width, 0);
  EXPECT_EQ(mode.refreshRate, 0);
}

TEST(MachineInfo, ADoubleStandsInWhileInstalled) {
  FixedSystemInfo fixed;
  fixed.name = "test system";
  {
    ScopedSystemInfo scope(fixed);
    EXPECT_EQ(&systemInfo(), &fixed);
    EXPECT_EQ(systemInfo().systemName(), "test system");
  }
  EXPECT_NE(&systemInfo(), &fixed);
}

TEST(Meminfo, TakesTotalAndAvailable) {
  PhysicalMemory memory;
  ASSERT_TRUE(parseMeminfo("MemTotal:       16318440 kB\nMemFree:  100 kB\nMemAvailable:   8000000 kB\n", memory));
  EXPECT_EQ(memory.totalBytes, 16318440ull * 1024);
  EXPECT_EQ(memory.availableBytes, 8000000ull * 1024);

  // Older kernels have no MemAvailable.
  ASSERT_TRUE(parseMeminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n", memory));
  EXPECT_EQ(memory.availableBytes, 1024ull * 1024);

  EXPECT_FALSE(parseMeminfo("", memory));
  EXPECT_FALSE(parseMeminfo("MemTotal: lots\n", memory));
  EXPECT_FALSE(parseMeminfo("MemTotal: 99999999999999999999 kB\n", memory));
}

TEST(OsRelease, TakesQuotesAndEscapesOff) {
  const std::string text =
      "NAME=\"Debian GNU/Linux\"\n"
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
      "VERSION_ID='12'\n"
      "ID=debian\n"
      "HOME_URL=\"https://x/\\\"q\\\"\"\n";
  EXPECT_EQ(osReleaseValue(text, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(osReleaseValue(text, "VERSION_ID"), "12");
  EXPECT_EQ(osReleaseValue(text, "ID"), "debian");
  EXPECT_EQ(osReleaseValue(text, "HOME_URL"), "https://x/\"q\"");
  EXPECT_EQ(osReleaseValue(text, "NAM"), "");
  EXPECT_EQ(osReleaseValue(text, "VERSION"), "");
}

TEST(SystemName, JoinsTheDistributionAndTheKernel) {
  EXPECT_EQ(composeSystemName("Debian GNU/Linux 12 (bookworm)", "Linux", "6.1.0", "x86_64"),
            "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0 x86_64)");
  EXPECT_EQ(composeSystemName("", "Linux", "6.1.0", "x86_64"), "Linux 6.1.0 x86_64");
  EXPECT_EQ(composeSystemName("", "", "", ""), "");
  // UTF-8 of the files becomes code page 932: "テスト".
  EXPECT_EQ(composeSystemName("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "", "", ""), "\x83\x65\x83\x58\x83\x67");
}

}  // namespace
}  // namespace platform
