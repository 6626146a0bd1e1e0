#include "platform/sync/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Longer names keep a prefix and add a hash of the whole, to stay inside NAME_MAX.
constexpr size_t kMaxSpelledBytes = 96;

void appendHex(std::string& out, uint64_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

std::string folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return runtime;
  return "/tmp";
}

}  // namespace

std::string ProcessLock::pathFor(std::string_view name) {
  std::string path = folder();
  path += "/kt-";
  appendHex(path, getuid(), 8);
  path += "-event-";
  size_t spelled = name.size() <= kMaxSpelledBytes ? name.size() : kMaxSpelledBytes;
  for (size_t i = 0; i < spelled; ++i) appendHex(path, static_cast<unsigned char>(name[i]), 2);
  if (spelled < name.size()) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    path += "-";
    appendHex(path, hash, 16);
  }
  path += ".lock";
  return path;
}

ProcessLock::ProcessLock(std::string_view name) {
  std::string path = pathFor(name);
  // O_NOFOLLOW: in /tmp another user could have planted a link under our name.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    openError_ = errno;
    std::fprintf(stderr, "platform: cannot open the lock file %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return;
  }
  // The file is never removed: removing it would let two processes lock different files of
  // one name.
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::kHeld;
    return;
  }
  int err = errno;
  ::close(fd_);
  fd_ = -1;
  if (err == EWOULDBLOCK) {
    state_ = State::kHeldElsewhere;
  } else {
    std::fprintf(stderr, "platform: cannot lock %s: %s\n", path.c_str(), std::strerror(err));
  }
}

ProcessLock::~ProcessLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
