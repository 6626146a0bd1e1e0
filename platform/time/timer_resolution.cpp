#include "platform/time/timer_resolution.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

constexpr uint32_t kPeriodMin = 1;
constexpr uint32_t kPeriodMax = 1000000;

struct Periods {
  std::mutex mutex;
  std::map<uint32_t, uint32_t> raised;  // period -> raises not yet lowered
  uint32_t total = 0;
};

Periods& periods() {
  static Periods instance;
  return instance;
}

}  // namespace

uint32_t timeGetDevCaps(TimeCaps& caps) {
  caps.periodMin = kPeriodMin;
  caps.periodMax = kPeriodMax;
  return kTimerNoError;
}

uint32_t timeBeginPeriod(uint32_t period) {
  if (period < kPeriodMin || period > kPeriodMax) return kTimerNoCanDo;
  Periods& p = periods();
  std::lock_guard lock(p.mutex);
  ++p.raised[period];
  ++p.total;
  return kTimerNoError;
}

uint32_t timeEndPeriod(uint32_t period) {
  Periods& p = periods();
  std::lock_guard lock(p.mutex);
  auto it = p.raised.find(period);
  if (it == p.raised.end()) return kTimerNoCanDo;
  if (--it->second == 0) p.raised.erase(it);
  --p.total;
  return kTimerNoError;
}

uint32_t timerPeriodsOutstanding() {
  Periods& p = periods();
  std::lock_guard lock(p.mutex);
  return p.total;
}

uint32_t timerPeriodsOutstanding(uint32_t period) {
  Periods& p = periods();
  std::lock_guard lock(p.mutex);
  auto it = p.raised.find(period);
  return it == p.raised.end() ? 0 : it->second;
}

}  // namespace platform
