#include "platform/sync/thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/error/last_error.h"

namespace platform {
namespace {

std::atomic<uint32_t> nextThreadId{1};
thread_local uint32_t threadId = 0;

}  // namespace

uint32_t currentThreadId() {
  if (threadId == 0) threadId = nextThreadId.fetch_add(1);
  return threadId;
}

Thread::Thread(Entry entry, bool held)
    : entry_(std::move(entry)), id_(nextThreadId.fetch_add(1)), held_(held) {}

std::shared_ptr<Thread> Thread::start(Entry entry, bool runNow) {
  if (!entry) {
    errno = EINVAL;
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  std::shared_ptr<Thread> thread(new Thread(std::move(entry), !runNow));
  // The new thread holds its own reference until it has ended.
  auto reference = std::make_unique<std::shared_ptr<Thread>>(thread);
  int rc = pthread_create(&thread->handle_, nullptr, &Thread::run, reference.get());
  if (rc != 0) {
    errno = rc;
    setLastError(errorFromErrno(rc));
    return nullptr;
  }
  reference.release();
  thread->joinable_ = true;
  return thread;
}

Thread::~Thread() {
  if (!joinable_) return;
  // The thread holds a reference while it runs, so it has ended unless this is its own last step.
  if (pthread_equal(pthread_self(), handle_)) {
    pthread_detach(handle_);
  } else {
    pthread_join(handle_, nullptr);
  }
}

void* Thread::run(void* argument) {
  std::shared_ptr<Thread> self;
  {
    std::unique_ptr<std::shared_ptr<Thread>> reference(static_cast<std::shared_ptr<Thread>*>(argument));
    self = std::move(*reference);
  }
  threadId = self->id_;
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) nice = 0;

  bool cancelled;
  ThreadPriority priority;
  {
    std::unique_lock guard(syncLock());
    self->kernelId_ = static_cast<int>(gettid());
    self->baseNice_ = nice;
    priority = self->priority_;
    while (self->held_ && !self->cancelled_) self->released_.wait(guard);
    cancelled = self->cancelled_;
  }
  if (priority != ThreadPriority::kNormal) self->applyPriority(priority);

  uint32_t code = 0;
  if (!cancelled) {
    // The program's threads report their own exceptions; one that still gets here must not end
    // the process, and the waiters must still learn that the thread has ended.
    try {
      code = self->entry_();
    } catch (...) {
      std::fputs("a thread ended on an exception that nothing caught\n", stderr);
      code = kUncaughtExitCode;
    }
  }
  // What the entry captured goes before anyone learns that the thread has ended.
  self->entry_ = nullptr;
  {
    std::lock_guard guard(syncLock());
    if (!cancelled) self->exitCode_ = code;
    self->ended_ = true;
    self->wakeWaiters();
  }
  self.reset();
  return nullptr;
}

bool Thread::resume() {
  std::lock_guard guard(syncLock());
  if (!held_) return false;
  held_ = false;
  released_.notify_one();
  return true;
}

int Thread::kernelId() const {
  std::lock_guard guard(syncLock());
  return kernelId_;
}

bool Thread::stillActive() const {
  std::lock_guard guard(syncLock());
  return !ended_;
}

uint32_t Thread::exitCode() const {
  std::lock_guard guard(syncLock());
  return ended_ ? exitCode_ : kStillActive;
}

bool Thread::applyPriority(ThreadPriority priority) {
  int kernelId;
  int nice;
  {
    std::lock_guard guard(syncLock());
    kernelId = kernelId_;
    nice = baseNice_ + (priority == ThreadPriority::kBelowNormal ? 1 : 0);
  }
  if (nice > 19) nice = 19;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(kernelId), nice) != 0) {
    setLastErrorFromErrno();
    return false;
  }
  return true;
}

bool Thread::setPriority(ThreadPriority priority) {
  ThreadPriority before;
  bool running;
  {
    std::lock_guard guard(syncLock());
    before = priority_;
    priority_ = priority;
    running = kernelId_ != 0 && !ended_;
  }
  // A thread that has not run yet takes its priority when it starts.
  if (!running || applyPriority(priority)) return true;
  std::lock_guard guard(syncLock());
  priority_ = before;
  return false;
}

ThreadPriority Thread::priority() const {
  std::lock_guard guard(syncLock());
  return priority_;
}

bool Thread::terminate(uint32_t exitCode) {
  {
    std::lock_guard guard(syncLock());
    if (ended_) return true;
    if (held_) {
      held_ = false;
      cancelled_ = true;
      exitCode_ = exitCode;
      released_.notify_one();
      return true;
    }
  }
  std::fprintf(stderr, "platform: thread %u is still running and cannot be terminated; left to end\n",
               id_);
  setLastError(kErrorNotSupported);
  return false;
}

void Thread::join() { waitForSingleObject(*this, kInfinite); }

}  // namespace platform
