#include "platform/error/last_error.h"

#include <cerrno>

namespace platform {

namespace {
thread_local uint32_t tLastError = kErrorSuccess;
}

uint32_t lastError() { return tLastError; }

void setLastError(uint32_t code) { tLastError = code; }

uint32_t errorFromErrno(int err) {
  switch (err) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case ELOOP:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:  // Windows refuses to open a folder as a file with "access denied".
      return kErrorAccessDenied;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EXDEV:
      return kErrorNotSameDevice;
    case EROFS:
      return kErrorWriteProtect;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return kErrorNotReady;  // e.g. a data-disc drive with no disc
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case EEXIST:
      return kErrorAlreadyExists;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case ENOSYS:
      return kErrorInvalidFunction;
    case EIO:
      return kErrorIoDevice;
    case ETIMEDOUT:
      return kErrorTimeout;
    default:
      return kErrorGenFailure;
  }
}

void setLastErrorFromErrno() { setLastError(errorFromErrno(errno)); }

}  // namespace platform
