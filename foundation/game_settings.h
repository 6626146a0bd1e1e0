// The eighteen user settings: process-wide values read once at start-up and changed by the
// settings dialog while it is open. Any thread reads them; they are atomic so that a change
// made on the user-interface thread is seen without a data race.
#pragma once

#include <atomic>
#include <cstdint>

struct GameSettings {
  static inline std::atomic<int32_t> MMXUsed{1};
  static inline std::atomic<int32_t> FullScreen{0};
  static inline std::atomic<int32_t> SkipEffect{0};
  static inline std::atomic<int32_t> SkipHold{0};
  static inline std::atomic<int32_t> SkipMessage{0};
  static inline std::atomic<int32_t> SkipMode{0};
  static inline std::atomic<int32_t> shading{0};
  static inline std::atomic<int32_t> EditComment{1};
  static inline std::atomic<int32_t> MovieMode{1};
  static inline std::atomic<int32_t> MovieSkip{0};
  static inline std::atomic<int32_t> Antialiasing{1};
  static inline std::atomic<int32_t> BackgroundTrans{1};
  static inline std::atomic<int32_t> MessageEffect{1};
  static inline std::atomic<int32_t> AutoHitret{0};
  static inline std::atomic<int32_t> HitretWait{0};
  static inline std::atomic<int32_t> VoiceSync{1};
  static inline std::atomic<int32_t> MessageSpeed{3};
  static inline std::atomic<int32_t> TimeOut{20};
};

// The settings dialog's hidden switch "デバッグモード" (shown only with the debugging library): off
// at start and never stored. With it on, A tags ask before they branch and positioned items are
// never disabled.
inline std::atomic<int32_t> debugMode{0};
