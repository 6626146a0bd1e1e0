// The sound block of a slot file as read, apart from the sound front end that starts it again.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_string.h"

struct SavedSoundBlock {
  static constexpr int32_t kEffects = 4;
  KTString bgmName;
  int32_t bgmLoop = 1;
  int32_t bgmFlags = 0;
  bool withEffects = false;  // version 4 and later: the loop, the flags and the effects
  std::array<KTString, kEffects> seNames;
  std::array<int32_t, kEffects> seFlags{};
};
