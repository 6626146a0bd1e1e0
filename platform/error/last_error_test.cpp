#include "platform/error/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

TEST(LastError, IsPerThread) {
  setLastError(kErrorAccessDenied);
  uint32_t seenInOther = 1;
  std::thread other([&] {
    seenInOther = lastError();  // a new thread starts with no error
    setLastError(kErrorAlreadyExists);
  });
  other.join();
  EXPECT_EQ(seenInOther, kErrorSuccess);
  EXPECT_EQ(lastError(), kErrorAccessDenied);
  setLastError(kErrorSuccess);
}

TEST(LastError, MapsErrnoToWindowsCodes) {
  struct Case {
    int err;
    uint32_t code;
  };
  const Case cases[] = {
      {0, 0},
      {ENOENT, 2},
      {ENOTDIR, 3},
      {EACCES, 5},
      {EPERM, 5},
      {EISDIR, 5},
      {EMFILE, 4},
      {EBADF, 6},
      {ENOMEM, 8},
      {EROFS, 19},
      {ENOMEDIUM, 21},
      {EBUSY, 32},
      {EEXIST, 183},
      {EINVAL, 87},
      {ENOSPC, 112},
      {ENOTEMPTY, 145},
      {ENAMETOOLONG, 206},
      {ETIMEDOUT, 1460},
      {EPROTO, kErrorGenFailure},
  };
  for (const Case& c : cases) EXPECT_EQ(errorFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(LastError, SetFromErrnoTakesTheCurrentErrno) {
  errno = EEXIST;
  setLastErrorFromErrno();
  EXPECT_EQ(lastError(), kErrorAlreadyExists);
  setLastError(kErrorSuccess);
}

}  // namespace
}  // namespace platform
