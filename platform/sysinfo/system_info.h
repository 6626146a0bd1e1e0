// What the programs report about the machine: the processor (CPUID and the time-stamp
// counter), physical memory, the desktop's display mode, the space of a disk and the name of
// the operating system. The machine's own facts come from cpuid and rdtsc, /proc/meminfo,
// SDL's desktop mode, statvfs, /etc/os-release and uname; tests install a double of their
// own (ScopedSystemInfo, FixedSystemInfo), so nothing depends on the machine or waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  friend bool operator==(const CpuidRegisters&, const CpuidRegisters&) = default;
};

struct PhysicalMemory {
  uint64_t totalBytes = 0;
  uint64_t availableBytes = 0;
};

// A refresh rate of 0 means unknown; all zero when the desktop is not known.
struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t refreshRate = 0;
};

struct DiskSpace {
  // The bytes the calling user may still write.
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  // The registers CPUID gives for leaf (sub-leaf 0); all zero on a processor without it.
  virtual CpuidRegisters cpuid(uint32_t leaf) = 0;
  // The time-stamp counter, all 64 bits; 0 on a processor without one.
  virtual uint64_t readTimeStampCounter() = 0;
  // The wait between two counter reads: the process clock's sleep.
  virtual void sleep(uint32_t ms) = 0;
  // A steady clock in microseconds, to tell how long a sleep really took.
  virtual uint64_t steadyMicroseconds() = 0;
  // False when the sizes cannot be read.
  virtual bool physicalMemory(PhysicalMemory& out) = 0;
  // The desktop's mode: known once the window layer has started the display.
  virtual DisplayMode displayMode() = 0;
  // The file system that holds a program path ("C:\"); false when it cannot be read.
  virtual bool diskSpace(std::string_view path, DiskSpace& out) = 0;
  // The folder of the operating system in the programs' path form ("C:\usr").
  virtual std::string systemFolder() = 0;
  // The operating system's name and version (code page 932); empty when unknown.
  virtual std::string systemName() = 0;
};

// The installed double, else the machine.
SystemInfo& systemInfo();

// Installs a double (null: the machine again) and returns the one installed before.
SystemInfo* installSystemInfo(SystemInfo* info);

// The readers of the machine's files, for their tests: the sizes of /proc/meminfo (false
// without MemTotal; MemFree stands in for a missing MemAvailable), a value of /etc/os-release
// with its quotes and escapes taken off (empty when missing), and the system name made of
// os-release's PRETTY_NAME and uname's system, release and machine.
bool parseMeminfo(std::string_view text, PhysicalMemory& out);
std::string osReleaseValue(std::string_view text, std::string_view key);
std::string composeSystemName(std::string_view prettyName, std::string_view system, std::string_view release,
                              std::string_view machine);

}  // namespace platform
