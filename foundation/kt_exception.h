// The exception family of both programs. KTErrorException is the error shown to the user;
// exitException and loadException are not errors: they unwind the engine thread to end the
// game or to load a saved slot. Raised by value, caught by reference.
#pragma once

#include <cstdint>

#include "foundation/kt_exception_base.h"
#include "foundation/kt_string.h"

class KTErrorException : public KTException {
 public:
  // A null message gives an empty one.
  KTErrorException(int32_t code, const char* message);
  KTErrorException(int32_t code, const KTString& message);
  // The code is the calling thread's last error value at construction.
  explicit KTErrorException(const char* message);
  explicit KTErrorException(const KTString& message);
  explicit KTErrorException(int32_t code);
  ~KTErrorException() override;

  const KTString& message() const { return message_; }
  // The file the error is of (an archive whose data does not unpack), empty when it names none.
  const KTString& file() const { return file_; }
  void setFile(const KTString& file) { file_.assign(file); }

 private:
  KTString message_;
  KTString file_;
};

// Carries the exit code of the engine thread.
class exitException : public KTException {
 public:
  explicit exitException(int32_t code) : KTException(code) {}
  ~exitException() override;
};

// Unwinds the engine thread to its run loop, which loads the pending slot.
class loadException : public KTException {
 public:
  explicit loadException(int32_t code) : KTException(code) {}
  ~loadException() override;
};

// The system status of memory that cannot be committed. The picture memory raises it as a bare
// unsigned 32-bit value, which the handlers of KTErrorException do not catch.
inline constexpr uint32_t kStatusNoMemory = 0xC0000017;

// Raised by the readers of stored data when a count or size read from a file cannot be
// right (it runs past the bytes left): "データが壊れています。" with code 13 (invalid data).
[[noreturn]] void throwDamagedData();

// A write that did not take all its bytes (a full disk, a file over its size limit): a
// KTErrorException of its own kind, so a caller that writes several files can tell a file that
// could not be written from a user's Abort and go on with the others.
class KTWriteFailedException : public KTErrorException {
 public:
  using KTErrorException::KTErrorException;
  ~KTWriteFailedException() override;
};

// Raises KTWriteFailedException "ファイル書込に失敗しました。" with the last error as its code.
[[noreturn]] void throwWriteFailed();
extern const char kWriteFailedText[];
