// The whole test platform at once, for a test that runs headless: the headless window backend,
// the sound captured, a test clock, a registry and a runtime folder of the test's own, and
// dialogs, popup menus and message boxes answered by scripts. Each part stays there for the test
// to drive; a test that wants a single double installs that one alone. Build it before the
// threads whose waits its clock should drive.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/scoped_runtime_folder.h"
#include "platform/testing/scoped_test_registry.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/test_clock.h"
#include "platform/window/headless.h"

namespace platform {

class ScopedTestPlatform {
 public:
  // Time::Real leaves time to the steady clock, for a test whose threads wait in real time.
  enum class Time { Test, Real };

  explicit ScopedTestPlatform(Time time = Time::Test, uint32_t startMs = 0) {
    headless::installBackend();
    if (time == Time::Test) clock_.emplace(startMs);
  }
  ScopedTestPlatform(const ScopedTestPlatform&) = delete;
  ScopedTestPlatform& operator=(const ScopedTestPlatform&) = delete;

  // The test clock; only when the platform was made with one.
  TestClock& clock() { return *clock_; }
  CaptureAudioBackend& audio() { return audio_; }
  ScopedTestRegistry& registry() { return registry_; }
  ScopedRuntimeFolder& runtimeFolder() { return runtime_; }
  ScriptedDialogs& dialogs() { return dialogs_; }
  ScriptedMessageBoxes& boxes() { return boxes_; }

 private:
  ScopedTestRegistry registry_;
  ScopedRuntimeFolder runtime_;
  ScriptedDialogs dialogs_;
  ScriptedMessageBoxes boxes_;
  CaptureAudioBackend audio_;
  std::optional<TestClock> clock_;
};

}  // namespace platform
