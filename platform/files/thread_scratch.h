// Room of the thread's that a look-up reuses (the parts of a path, the matches of a pattern,
// a host path), so that once it has grown a look-up allocates nothing.
//
// The room is lent, not shared: a look-up that starts while another holds it (a box's message
// loop that opens a file inside an open) gets a value of its own for as long as it runs.
#pragma once

#include <optional>

namespace platform {

// Tag tells apart the rooms of one type that different code keeps.
template <typename T, typename Tag>
class ThreadScratch {
 public:
  ThreadScratch() {
    Slot& s = slot();
    if (!s.lent) {
      s.lent = true;
      value_ = &s.value;
    } else {
      value_ = &own_.emplace();
    }
  }
  ~ThreadScratch() {
    if (!own_) slot().lent = false;
  }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;

  // What the last holder left: the holder empties what it needs empty.
  T& operator*() { return *value_; }
  T* operator->() { return value_; }

 private:
  struct Slot {
    T value{};
    bool lent = false;
  };
  static Slot& slot() {
    thread_local Slot s;
    return s;
  }

  T* value_ = nullptr;
  std::optional<T> own_;
};

}  // namespace platform
