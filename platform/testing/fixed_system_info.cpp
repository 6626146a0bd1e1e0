#include "platform/testing/fixed_system_info.h"

#include <cstring>

namespace platform {

void FixedSystemInfo::setProcessor(const std::string& vendor, uint32_t family, uint32_t model, uint32_t stepping,
                                   bool mmx, int64_t mhz, uint64_t tscStart) {
  // The vendor text is spread over EBX, EDX and ECX, in that order.
  char text[12] = {};
  std::memcpy(text, vendor.data(), std::min(vendor.size(), sizeof text));
  CpuidRegisters zero;
  zero.eax = 1;
  std::memcpy(&zero.ebx, text, 4);
  std::memcpy(&zero.edx, text + 4, 4);
  std::memcpy(&zero.ecx, text + 8, 4);
  CpuidRegisters one;
  one.eax = (family & 0xF) << 8 | (model & 0xF) << 4 | (stepping & 0xF);
  one.edx = (mmx ? 1u << 23 : 0u) | (mhz >= 0 ? 1u << 4 : 0u);
  leaves = {{0, zero}, {1, one}};
  counterReadings.clear();
  if (mhz >= 0) {
    const auto perMs = static_cast<uint64_t>(mhz) * 1000;
    counterReadings = {tscStart, tscStart + perMs * 5, tscStart + perMs * 500};
  }
  std::lock_guard lock(mutex_);
  nextReading_ = 0;
}

CpuidRegisters FixedSystemInfo::cpuid(uint32_t leaf) {
  const auto it = leaves.find(leaf);
  return it == leaves.end() ? CpuidRegisters{} : it->second;
}

uint64_t FixedSystemInfo::readTimeStampCounter() {
  std::lock_guard lock(mutex_);
  ++reads_;
  return nextReading_ < counterReadings.size() ? counterReadings[nextReading_++] : 0;
}

void FixedSystemInfo::sleep(uint32_t ms) {
  std::lock_guard lock(mutex_);
  slept_ += ms;
}

bool FixedSystemInfo::physicalMemory(PhysicalMemory& out) {
  if (memoryKnown) out = memory;
  return memoryKnown;
}

DisplayMode FixedSystemInfo::displayMode() { return display; }

bool FixedSystemInfo::diskSpace(std::string_view path, DiskSpace& out) {
  diskPaths.emplace_back(path);
  if (diskKnown) out = disk;
  return diskKnown;
}

std::string FixedSystemInfo::systemFolder() { return folder; }

std::string FixedSystemInfo::systemName() { return name; }

uint64_t FixedSystemInfo::steadyMicroseconds() {
  std::lock_guard lock(mutex_);
  return slept_ * 1000;
}

int FixedSystemInfo::counterReads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

uint64_t FixedSystemInfo::sleptMs() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

}  // namespace platform
