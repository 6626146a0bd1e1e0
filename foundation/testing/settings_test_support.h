// Test support: keeps one user setting for a scope, optionally setting it, and puts its value
// back when the scope ends, so that no test leaks a setting into the next.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/game_settings.h"

class ScopedSetting {
 public:
  explicit ScopedSetting(std::atomic<int32_t>& setting) : setting_(setting), kept_(setting.load()) {}
  ScopedSetting(std::atomic<int32_t>& setting, int32_t value) : ScopedSetting(setting) { setting_ = value; }
  ~ScopedSetting() { setting_ = kept_; }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::atomic<int32_t>& setting_;
  const int32_t kept_;
};
