// The per-thread last-error value that platform calls set, with the Windows code numbers
// the programs show to the user.
#pragma once

#include <cstdint>

namespace platform {

enum ErrorCode : uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorWriteProtect = 19,
  kErrorSharingViolation = 32,
  kErrorHandleEof = 38,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorModNotFound = 126,
  kErrorProcNotFound = 127,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
  kErrorTimeout = 1460,
};

uint32_t lastError();
void setLastError(uint32_t code);
// The Windows code for an errno value (ENOENT -> 2, EACCES -> 5, EEXIST -> 183, ...).
uint32_t errorFromErrno(int err);

}  // namespace platform
