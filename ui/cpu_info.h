// The machine the player runs on: the processor, measured once per run (vendor, family,
// model, stepping, MMX and the clock counted with the time-stamp counter over half a
// second), and the operating system, display, memory and system-drive facts of the settings
// dialog's version page. Everything is read through platform::systemInfo(), so tests give a
// machine of their own and never wait on the measurement.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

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
// The counter is read before the count, 5 ms into it and at its end; identified has the MMX
// flag as soon as CPUID has told it, estimated the clock from the first 5 ms and the time that
// really passed (0 without a counter).
ProcessorMeasurement measureProcessor(platform::SystemInfo& info,
                                      const std::function<void(bool mmx)>& identified = nullptr,
                                      const std::function<void(double mhz)>& estimated = nullptr);

// Measures the processor of the installed machine once per run: later calls return at once.
// The first call blocks its thread for the half-second count, or until the count that
// startDetectCpu began is over.
void detectCpu();
// Begins the measurement on a thread of its own, unless it has begun, and returns once the
// processor's identity and MMX support are known; the half-second count goes on meanwhile.
void startDetectCpu();
// Returns once a measurement that has begun is over (at once when none has): what it reads of
// the machine is not read afterwards.
void finishDetectCpu();
// The process-wide results of the measurement (cpuHasMmx needs only the identity), measuring
// first when it has not begun.
KTString cpuName();
int32_t cpuMhz();
int32_t cpuHasMmx();
// A clock for comparisons with the thresholds alone: the count's clock once it is over; before
// that the estimate from the count's first 5 ms when it lies clearly above every threshold,
// which the count can only confirm (a count whose sleep runs long reads faster, never slower);
// otherwise waits for the count.
int32_t cpuMhzForThresholds(std::span<const int32_t> thresholds);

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
