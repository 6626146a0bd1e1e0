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
  kErrorNotSameDevice = 17,
  kErrorWriteProtect = 19,
  kErrorNotReady = 21,
  kErrorGenFailure = 31,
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
  kErrorBadExeFormat = 193,
  kErrorFilenameExcedRange = 206,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
  kErrorIoDevice = 1117,
  kErrorTimeout = 1460,
};

uint32_t lastError();
void setLastError(uint32_t code);
// The Windows code for an errno value (ENOENT -> 2, EACCES -> 5, EEXIST -> 183, ...); 0 for 0,
// kErrorGenFailure for a value with no closer code.
uint32_t errorFromErrno(int err);
// setLastError(errorFromErrno(errno)), for the common case after a failed system call.
void setLastErrorFromErrno();

}  // namespace platform
