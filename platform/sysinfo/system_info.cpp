#include "platform/sysinfo/system_info.h"

#include <chrono>

#include <SDL.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/files/drive_table.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"
#include "platform/time/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KT_HAS_CPUID 1
#endif

namespace platform {
namespace {

std::string readWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of text, without their line ends.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "16318440 kB" as bytes; false for anything else.
bool kilobytes(std::string_view value, uint64_t& bytes) {
  value = trim(value);
  uint64_t kb = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kb);
  if (error != std::errc() || end == value.data()) return false;
  if (trim(std::string_view(end, static_cast<size_t>(value.data() + value.size() - end))) != "kB") return false;
  if (kb > UINT64_MAX / 1024) return false;
  bytes = kb * 1024;
  return true;
}

class MachineInfo final : public SystemInfo {
 public:
  CpuidRegisters cpuid(uint32_t leaf) override {
    CpuidRegisters r;
#ifdef KT_HAS_CPUID
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
#endif
    return r;
  }

  uint64_t readTimeStampCounter() override {
#ifdef KT_HAS_CPUID
    return __rdtsc();
#else
    return 0;
#endif
  }

  void sleep(uint32_t ms) override { platform::sleep(ms); }

  uint64_t steadyMicroseconds() override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }

  bool physicalMemory(PhysicalMemory& out) override { return parseMeminfo(readWholeFile("/proc/meminfo"), out); }

  DisplayMode displayMode() override {
    // SDL belongs to the window layer: its desktop is asked only once that layer has started it.
    DisplayMode mode;
    SDL_DisplayMode desktop;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &desktop) != 0) return mode;
    mode.width = desktop.w;
    mode.height = desktop.h;
    mode.bitsPerPixel = static_cast<int32_t>(SDL_BYTESPERPIXEL(desktop.format)) * 8;
    mode.refreshRate = desktop.refresh_rate;
    return mode;
  }

  bool diskSpace(std::string_view path, DiskSpace& out) override {
    const ResolvedPath resolved = resolvePath(path);
    if (resolved.state != PathState::Found) return false;
    struct statvfs fs {};
    if (statvfs(resolved.hostPath.c_str(), &fs) != 0) return false;
    out.freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    out.totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    return true;
  }

  std::string systemFolder() override {
    // The system's programs live under /usr, on the drive whose mount point holds it.
    const std::string host = "/usr";
    const auto table = currentDriveTable();
    const Drive* drive = table ? table->driveOfHostPath(host) : nullptr;
    if (!drive) return {};
    std::string rest = host.substr(std::min(drive->mountPoint.size(), host.size()));
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    for (char& c : rest) c = c == '/' ? '\\' : c;
    return std::string(1, drive->letter) + ":\\" + rest;
  }

  std::string systemName() override {
    struct utsname names {};
    if (uname(&names) != 0) return {};
    std::string osRelease = readWholeFile("/etc/os-release");
    if (osRelease.empty()) osRelease = readWholeFile("/usr/lib/os-release");
    return composeSystemName(osReleaseValue(osRelease, "PRETTY_NAME"), names.sysname, names.release, names.machine);
  }
};

MachineInfo machine;
std::atomic<SystemInfo*> installed{nullptr};

}  // namespace

SystemInfo& systemInfo() {
  SystemInfo* info = installed.load(std::memory_order_acquire);
  return info ? *info : machine;
}

SystemInfo* installSystemInfo(SystemInfo* info) { return installed.exchange(info); }

bool parseMeminfo(std::string_view text, PhysicalMemory& out) {
  bool haveTotal = false;
  bool haveAvailable = false;
  uint64_t total = 0;
  uint64_t available = 0;
  uint64_t free = 0;
  forEachLine(text, [&](std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (key == "MemTotal") {
      haveTotal = kilobytes(value, total);
    } else if (key == "MemAvailable") {
      haveAvailable = kilobytes(value, available);
    } else if (key == "MemFree") {
      kilobytes(value, free);
    }
  });
  if (!haveTotal) return false;
  out.totalBytes = total;
  out.availableBytes = haveAvailable ? available : free;
  return true;
}

std::string osReleaseValue(std::string_view text, std::string_view key) {
  std::string result;
  forEachLine(text, [&](std::string_view line) {
    line = trim(line);
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') return;
    std::string_view value = line.substr(key.size() + 1);
    std::string out;
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
      const char quote = value.front();
      for (size_t i = 1; i < value.size() && value[i] != quote; ++i) {
        // Inside double quotes a backslash takes the next character as it is.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
        out.push_back(value[i]);
      }
    } else {
      out.assign(value);
    }
    result = std::move(out);
  });
  return result;
}

std::string composeSystemName(std::string_view prettyName, std::string_view system, std::string_view release,
                              std::string_view machine) {
  std::string kernel(system);
  if (!release.empty()) kernel.append(kernel.empty() ? "" : " ").append(release);
  if (!machine.empty()) kernel.append(kernel.empty() ? "" : " ").append(machine);
  std::string name(prettyName);
  if (!kernel.empty()) name = name.empty() ? kernel : name + " (" + kernel + ")";
  // The files are UTF-8; the programs' texts are code page 932.
  return cp932::fromUtf8(name);
}

}  // namespace platform
