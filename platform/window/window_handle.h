// Window handles: the name of a window, its slot and generation, with the id of the thread that
// owns it. A freed window's slot gets a new generation, so its old handles never name another
// window; a slot whose generations are used up is retired.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

class WindowHandle {
 public:
  constexpr WindowHandle() = default;
  constexpr WindowHandle(std::nullptr_t) {}

  static constexpr WindowHandle make(uint32_t thread, uint16_t generation, uint16_t slot) {
    WindowHandle h;
    h.value_ = (uint64_t{thread} << 32) | (uint64_t{generation} << 16) | slot;
    return h;
  }
  // The handle carried in a message parameter (a window's handle as a 64-bit value).
  static constexpr WindowHandle fromValue(uint64_t value) {
    WindowHandle h;
    h.value_ = value;
    return h;
  }
  static constexpr WindowHandle fromParam(intptr_t param) { return fromValue(static_cast<uint64_t>(param)); }
  // A window of another process on the same display, as findWindow finds one: no thread of this
  // process owns it (its thread is 0), and its low 32 bits are the backend's own name for it.
  // Only setForegroundWindow acts on it; every other call takes it for no window.
  static constexpr WindowHandle ofOtherProcess(uint32_t id) { return fromValue(id); }
  constexpr bool isOfOtherProcess() const { return value_ != 0 && threadId() == 0; }
  constexpr uint32_t otherProcessId() const { return static_cast<uint32_t>(value_); }

  constexpr uint64_t value() const { return value_; }
  constexpr intptr_t toParam() const { return static_cast<intptr_t>(value_); }
  // The thread that created the window, which owns it and runs its procedure.
  constexpr uint32_t threadId() const { return static_cast<uint32_t>(value_ >> 32); }
  constexpr uint16_t generation() const { return static_cast<uint16_t>(value_ >> 16); }
  constexpr uint16_t slot() const { return static_cast<uint16_t>(value_); }

  explicit constexpr operator bool() const { return value_ != 0; }
  friend constexpr bool operator==(WindowHandle, WindowHandle) = default;

 private:
  uint64_t value_ = 0;
};

}  // namespace platform

template <>
struct std::hash<platform::WindowHandle> {
  size_t operator()(platform::WindowHandle h) const noexcept { return std::hash<uint64_t>()(h.value()); }
};
