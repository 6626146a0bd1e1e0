// For tests: while it lives, no file of this process can grow past a size, as on a full disk. A
// write past it is short (EFBIG) instead of ending the process with SIGXFSZ; the limit and the
// signal's handling are put back when the object goes. It holds for every thread, so a test
// that uses it writes nothing else large meanwhile.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <system_error>

namespace platform {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &kept_) != 0) throw std::system_error(errno, std::generic_category());
    rlimit limit = kept_;
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::system_error(errno, std::generic_category());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &keptAction_);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &kept_);
    sigaction(SIGXFSZ, &keptAction_, nullptr);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit kept_{};
  struct sigaction keptAction_ {};
};

}  // namespace platform
