// A machine of the test's own making: the processor's CPUID leaves, the counter readings and
// the rest of the facts are fields the test fills. Sleeps only add up; nothing waits.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sysinfo/system_info.h"

namespace platform {

class FixedSystemInfo : public SystemInfo {
 public:
  // A processor with this vendor, family, model and stepping, MMX when mmx, and a time-stamp
  // counter that runs mhz megahertz across the measurement's sleeps of 5 and 495 ms (none when
  // mhz is negative). The counter starts at tscStart, so a test can make it cross a 32-bit
  // boundary.
  void setProcessor(const std::string& vendor, uint32_t family, uint32_t model, uint32_t stepping, bool mmx,
                    int64_t mhz, uint64_t tscStart = 0);

  CpuidRegisters cpuid(uint32_t leaf) override;
  // The readings in turn; 0 once they are used up.
  uint64_t readTimeStampCounter() override;
  void sleep(uint32_t ms) override;
  // The milliseconds slept so far, in microseconds: only the sleeps make time pass.
  uint64_t steadyMicroseconds() override;
  bool physicalMemory(PhysicalMemory& out) override;
  DisplayMode displayMode() override;
  bool diskSpace(std::string_view path, DiskSpace& out) override;
  std::string systemFolder() override;
  std::string systemName() override;

  // Counter reads and the milliseconds slept so far.
  int counterReads() const;
  uint64_t sleptMs() const;

  // The facts; set them before the code under test runs.
  std::map<uint32_t, CpuidRegisters> leaves;  // a missing leaf reads as zeros
  std::vector<uint64_t> counterReadings;
  bool memoryKnown = true;
  PhysicalMemory memory;
  DisplayMode display;
  bool diskKnown = true;
  DiskSpace disk;
  std::string folder = "C:\\WINDOWS";
  std::string name;
  // The paths diskSpace was asked for.
  std::vector<std::string> diskPaths;

 private:
  mutable std::mutex mutex_;
  size_t nextReading_ = 0;
  int reads_ = 0;
  uint64_t slept_ = 0;
};

}  // namespace platform
