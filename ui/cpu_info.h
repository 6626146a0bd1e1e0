// The machine the player runs on: the processor, measured once per run (vendor, family,
// model, stepping, MMX and the clock counted with the time-stamp counter over half a
// second), and the operating system, display, memory and system-drive facts of the settings
// dialog's version page. Everything is read through platform::systemInfo(), so tests give a
// machine of their own and never wait on the measurement.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "platform/sysinfo/system_info.h"

// One measurement of the processor: the description ("GenuineIntel Family 6 Model 8
// Stepping 3 800MHz with MMX"; empty when CPUID has no leaf beyond 0), the clock in MHz (0
// when there is no time-stamp counter or it did not advance) and MMX support.
struct ProcessorMeasurement {
  KTString name;
  int32_t mhz = 0;
  bool hasMmx = false;
};
ProcessorMeasurement measureProcessor(platform::SystemInfo& info);

// Measures the processor of the installed machine once per run: later calls return at once
// once cpuName is set. The first call blocks its thread for the half-second count.
void detectCpu();
// The process-wide results of detectCpu; empty and 0 until it has measured.
KTString cpuName();
int32_t cpuMhz();
int32_t cpuHasMmx();

// The desktop's resolution, bits per pixel and refresh rate (0: unknown).
void getDisplayMode(int32_t& width, int32_t& height, int32_t& bitsPerPixel, int32_t& refreshRate);
// The bytes free to the caller and the total bytes of the disk that holds root ("C:\");
// both 0 when they cannot be read.
void getDiskSpace(const KTString& root, uint64_t& freeBytes, uint64_t& totalBytes);

class CpuInfo {
 public:
  // Runs detectCpu and sets the setting MMXUsed to the processor's MMX support, every time.
  CpuInfo();
  virtual ~CpuInfo();
  CpuInfo(const CpuInfo&) = delete;
  CpuInfo& operator=(const CpuInfo&) = delete;

  // Reads the physical memory sizes; all zero when they cannot be read.
  void readMemoryStatus();
  // In bytes, as the last readMemoryStatus found them.
  uint64_t totalPhysicalMemory() const { return memory_.totalBytes; }
  uint64_t availablePhysicalMemory() const { return memory_.availableBytes; }
  // The operating system's name and version, read on first use and kept.
  const KTString& osName();

 private:
  platform::PhysicalMemory memory_;
  KTString osName_;
};

// The version page's system text, one "\r\n"-ended line each: the operating system, the
// processor, the display, the memory and the system drive.
KTString composeSystemText(CpuInfo& info);
