#include "ui/cpu_info.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/game_settings.h"

namespace {

constexpr uint32_t kMmxBit = 1u << 23;
constexpr uint32_t kTimeStampCounterBit = 1u << 4;
constexpr uint32_t kCountMs = 500;
// The first part of the count, after which the clock is estimated from the counter and the
// time that really passed. Short, so that the settings' defaults, which need only the clock's
// side of their thresholds, hardly ever wait for it.
constexpr uint32_t kEstimateMs = 5;
// An estimate this far above a threshold can only be confirmed by the count: the count divides
// by the 500 ms asked for, so a sleep that runs long reads a faster clock, never a slower one,
// and the estimate reads the time outside the counter's readings, so that a pause between the
// two can only make it slower.
constexpr double kEstimateMargin = 1.10;

// The run's one measurement, made on the first caller's thread or on a thread of its own.
struct Measurement {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool identified = false;  // vendor, model and MMX known
  bool estimated = false;   // estimateMhz known (0: no counter)
  bool done = false;
  double estimateMhz = 0;
  KTString name;
  int32_t mhz = 0;
  int32_t mmx = 0;
  std::thread counter;

  ~Measurement() {
    if (counter.joinable()) counter.join();
  }
};

Measurement& measurement() {
  static Measurement m;
  return m;
}

// Runs on the measuring thread, without the lock.
void measureInto(Measurement& m) {
  ProcessorMeasurement result = measureProcessor(
      platform::systemInfo(),
      [&](bool mmx) {
        std::lock_guard lock(m.mutex);
        m.mmx = mmx ? 1 : 0;
        m.identified = true;
        m.changed.notify_all();
      },
      [&](double mhz) {
        std::lock_guard lock(m.mutex);
        m.estimateMhz = mhz;
        m.estimated = true;
        m.changed.notify_all();
      });
  std::lock_guard lock(m.mutex);
  m.mmx = result.hasMmx ? 1 : 0;
  // Without leaf 1 nothing is known, and the clock stays as it was.
  if (!result.name.isEmpty()) {
    if (result.mhz != 0) m.mhz = result.mhz;
    m.name = std::move(result.name);
  }
  m.identified = m.estimated = m.done = true;
  m.changed.notify_all();
}

// Waits until the measurement, begun or not, has reached stage.
template <typename Stage>
void awaitMeasurement(Measurement& m, std::unique_lock<std::mutex>& lock, Stage stage) {
  if (!m.started) {
    m.started = true;
    lock.unlock();
    measureInto(m);
    lock.lock();
  }
  m.changed.wait(lock, [&] { return stage(); });
}

}  // namespace

ProcessorMeasurement measureProcessor(platform::SystemInfo& info, const std::function<void(bool mmx)>& identified,
                                      const std::function<void(double mhz)>& estimated) {
  ProcessorMeasurement result;
  const platform::CpuidRegisters zero = info.cpuid(0);
  if (zero.eax == 0) return result;
  char vendor[13] = {};
  std::memcpy(vendor, &zero.ebx, 4);
  std::memcpy(vendor + 4, &zero.edx, 4);
  std::memcpy(vendor + 8, &zero.ecx, 4);

  const platform::CpuidRegisters one = info.cpuid(1);
  const int32_t stepping = static_cast<int32_t>(one.eax & 0xF);
  const int32_t model = static_cast<int32_t>(one.eax >> 4 & 0xF);
  const int32_t family = static_cast<int32_t>(one.eax >> 8 & 0xF);
  result.hasMmx = (one.edx & kMmxBit) != 0;
  if (identified) identified(result.hasMmx);

  if (one.edx & kTimeStampCounterBit) {
    const uint64_t startUs = info.steadyMicroseconds();
    const uint64_t before = info.readTimeStampCounter();
    info.sleep(kEstimateMs);
    const uint64_t early = info.readTimeStampCounter();
    const uint64_t elapsedUs = info.steadyMicroseconds() - startUs;
    if (estimated) estimated(early > before && elapsedUs > 0 ? double(early - before) / double(elapsedUs) : 0);
    info.sleep(kCountMs - kEstimateMs);
    const uint64_t after = info.readTimeStampCounter();
    // The whole 64-bit difference: the low halves alone go negative above about 4.3 GHz and
    // wrap across a 2^32 boundary. A counter that did not move forward gives no clock.
    if (after > before) {
      const uint64_t mhz = (after - before) / kCountMs / 1000;
      result.mhz = static_cast<int32_t>(std::min<uint64_t>(mhz, std::numeric_limits<int32_t>::max()));
    }
  } else if (estimated) {
    estimated(0);
  }

  result.name.format("%s Family %d Model %d Stepping %d", vendor, family, model, stepping);
  if (result.mhz != 0) result.name.appendFormat(" %dMHz", result.mhz);
  if (result.hasMmx) result.name.append(" with MMX");
  return result;
}

void detectCpu() {
  Measurement& m = measurement();
  std::unique_lock lock(m.mutex);
  awaitMeasurement(m, lock, [&] { return m.done; });
}

void startDetectCpu() {
  Measurement& m = measurement();
  std::unique_lock lock(m.mutex);
  if (m.started) return;
  m.started = true;
  m.counter = std::thread([&m] { measureInto(m); });
  m.changed.wait(lock, [&] { return m.identified; });
}

void finishDetectCpu() {
  Measurement& m = measurement();
  std::unique_lock lock(m.mutex);
  if (m.started) m.changed.wait(lock, [&] { return m.done; });
}

int32_t cpuMhzForThresholds(std::span<const int32_t> thresholds) {
  Measurement& m = measurement();
  std::unique_lock lock(m.mutex);
  awaitMeasurement(m, lock, [&] { return m.estimated; });
  if (m.done) return m.mhz;
  const int32_t highest = thresholds.empty() ? 0 : *std::max_element(thresholds.begin(), thresholds.end());
  if (m.estimateMhz > highest * kEstimateMargin) {
    return static_cast<int32_t>(std::min<double>(m.estimateMhz, std::numeric_limits<int32_t>::max()));
  }
  m.changed.wait(lock, [&] { return m.done; });
  return m.mhz;
}

KTString cpuName() {
  detectCpu();
  Measurement& m = measurement();
  std::lock_guard lock(m.mutex);
  return m.name;
}

int32_t cpuMhz() {
  detectCpu();
  Measurement& m = measurement();
  std::lock_guard lock(m.mutex);
  return m.mhz;
}

int32_t cpuHasMmx() {
  Measurement& m = measurement();
  std::unique_lock lock(m.mutex);
  awaitMeasurement(m, lock, [&] { return m.identified; });
  return m.mmx;
}

void getDisplayMode(int32_t& width, int32_t& height, int32_t& bitsPerPixel, int32_t& refreshRate) {
  const platform::DisplayMode mode = platform::systemInfo().displayMode();
  width = mode.width;
  height = mode.height;
  bitsPerPixel = mode.bitsPerPixel;
  refreshRate = mode.refreshRate;
}

void getDiskSpace(const KTString& root, uint64_t& freeBytes, uint64_t& totalBytes) {
  freeBytes = 0;
  totalBytes = 0;
  platform::DiskSpace space;
  if (!platform::systemInfo().diskSpace(root.view(), space)) return;
  freeBytes = space.freeBytes;
  totalBytes = space.totalBytes;
}

CpuInfo::CpuInfo() {
  detectCpu();
  GameSettings::MMXUsed = cpuHasMmx();
}

CpuInfo::~CpuInfo() = default;

void CpuInfo::readMemoryStatus() {
  memory_ = {};
  platform::PhysicalMemory memory;
  if (platform::systemInfo().physicalMemory(memory)) memory_ = memory;
}

const KTString& CpuInfo::osName() {
  if (osName_.isEmpty()) osName_.assign(platform::systemInfo().systemName().c_str());
  return osName_;
}

KTString composeSystemText(CpuInfo& info) {
  KTString text;
  text.append(info.osName().text());
  text.append("\r\n");
  text.append(cpuName().text());
  text.append("\r\n");

  int32_t width = 0, height = 0, bits = 0, refresh = 0;
  getDisplayMode(width, height, bits, refresh);
  // "画面解像度: %d×%d %dBits", then " リフレッシュレート %dHz" when the rate is known.
  text.appendFormat("\x89\xe6\x96\xca\x89\xf0\x91\x9c\x93\x78: %d\x81\x7e%d %dBits", width, height, bits);
  if (refresh != 0) {
    text.appendFormat(" \x83\x8a\x83\x74\x83\x8c\x83\x62\x83\x56\x83\x85\x83\x8c\x81\x5b\x83\x67 %dHz", refresh);
  }
  text.append("\r\n");

  // "メモリ 空き容量: %I64uKB ／ 総容量: %I64uKB"
  info.readMemoryStatus();
  text.appendFormat("\x83\x81\x83\x82\x83\x8a \x8b\xf3\x82\xab\x97\x65\x97\xca: %I64uKB \x81\x5e "
                    "\x91\x8d\x97\x65\x97\xca: %I64uKB\r\n",
                    static_cast<unsigned long long>(info.availablePhysicalMemory() >> 10),
                    static_cast<unsigned long long>(info.totalPhysicalMemory() >> 10));

  // The system drive: the system folder cut after its first "\" (after its first character
  // when it has none).
  KTString root;
  root.assign(platform::systemInfo().systemFolder().substr(0, 260).c_str());
  if (!root.isEmpty()) {
    root.rewind();
    const char* slash = root.findChar('\\');
    const int32_t keep = slash ? static_cast<int32_t>(slash - root.text()) + 1 : 1;
    root.assign(KTString(root.text(), keep));
  }
  uint64_t freeBytes = 0, totalBytes = 0;
  getDiskSpace(root, freeBytes, totalBytes);
  // "システムドライブ:%s  空き容量: %I64u MB ／ 総容量: %I64u MB"
  text.appendFormat("\x83\x56\x83\x58\x83\x65\x83\x80\x83\x68\x83\x89\x83\x43\x83\x75:%s  "
                    "\x8b\xf3\x82\xab\x97\x65\x97\xca: %I64u MB \x81\x5e \x91\x8d\x97\x65\x97\xca: %I64u MB\r\n",
                    root.text(), static_cast<unsigned long long>(freeBytes >> 20),
                    static_cast<unsigned long long>(totalBytes >> 20));
  return text;
}
