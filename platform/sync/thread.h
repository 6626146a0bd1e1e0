// Threads that can start held, report whether they still run and with which exit code, and be
// waited for. Linux has no safe way to kill a thread: terminate() ends only a thread that never
// ran; a running one is logged and left to finish on its own.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sync/wait.h"

namespace platform {

inline constexpr uint32_t kStillActive = 259;
inline constexpr uint32_t kErrorNotSupported = 50;

enum class ThreadPriority { kNormal, kBelowNormal };

// The id of the calling thread (never 0); threads started here get theirs before they run.
uint32_t currentThreadId();

class Thread final : public Waitable {
 public:
  using Entry = std::function<uint32_t()>;
  // The exit code of a thread whose entry let an exception out (it is written to standard error).
  static constexpr uint32_t kUncaughtExitCode = 0xFFFFFFFF;

  // Starts entry on a new thread, held before entry until resume() unless runNow. On failure
  // returns null with errno set to the reason (EINVAL for an empty entry, EAGAIN without
  // resources) and the last error to its code.
  static std::shared_ptr<Thread> start(Entry entry, bool runNow);
  // The last handle going leaves a running thread running, as closing a handle does.
  ~Thread() override;

  uint32_t id() const { return id_; }
  // The system's id of the thread (gettid), 0 until it runs.
  int kernelId() const;
  // Lets a held thread run; false when it was not held.
  bool resume();
  // True until the thread has ended (whatever its exit code).
  bool stillActive() const;
  // kStillActive while the thread runs, then what its entry returned.
  uint32_t exitCode() const;
  // Below normal is one nice level under the level the thread started with. Going back up may
  // be refused by the system (false, kErrorAccessDenied).
  bool setPriority(ThreadPriority priority);
  ThreadPriority priority() const;
  // A thread still held ends at once with exitCode. A running thread cannot be stopped from
  // outside here: the request is logged, the thread runs on, and the result is false with
  // kErrorNotSupported.
  bool terminate(uint32_t exitCode);
  // Waits without time limit for the end of the thread.
  void join();

 private:
  Thread(Entry entry, bool held);
  static void* run(void* self);
  bool signalled() const override { return ended_; }
  bool applyPriority(ThreadPriority priority);

  Entry entry_;
  pthread_t handle_{};
  bool joinable_ = false;
  const uint32_t id_;
  // Guarded by the sync lock.
  bool held_;
  bool cancelled_ = false;
  bool ended_ = false;
  uint32_t exitCode_ = kStillActive;
  int kernelId_ = 0;  // 0 until the thread runs
  int baseNice_ = 0;
  ThreadPriority priority_ = ThreadPriority::kNormal;
  std::condition_variable released_;
};

}  // namespace platform
