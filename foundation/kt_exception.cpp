/*
 * Defines the exception family's constructors and destructors, and the two helpers that raise
 * damaged-data and write failures. Constructors given only a message take the platform's last
 * error as their code at construction, while those given a code keep it as given.
 */
#include "foundation/kt_exception.h"

#include "platform/error/last_error.h"

namespace {

int32_t lastErrorCode() { return static_cast<int32_t>(platform::lastError()); }

}  // namespace

KTException::~KTException() = default;

KTErrorException::KTErrorException(int32_t code, const char* message) : KTException(code) {
  message_.assign(message);
}

KTErrorException::KTErrorException(int32_t code, const KTString& message)
    : KTException(code), message_(message) {}

// The last error is read here, so any call made between the failing one and this construction can
// change the code.
KTErrorException::KTErrorException(const char* message) : KTException(lastErrorCode()) {
  message_.assign(message);
}

KTErrorException::KTErrorException(const KTString& message)
    : KTException(lastErrorCode()), message_(message) {}

KTErrorException::KTErrorException(int32_t code) : KTException(code) {}

KTErrorException::~KTErrorException() = default;

exitException::~exitException() = default;

loadException::~loadException() = default;

void throwDamagedData() {
  constexpr int32_t kErrorInvalidData = 13;
  // データが壊れています。
  throw KTErrorException(kErrorInvalidData,
                         "\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42");
}

// ファイル書込に失敗しました。
const char kWriteFailedText[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x8f\x91\x8d\x9e\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

KTWriteFailedException::~KTWriteFailedException() = default;

// This uses the message-only constructor, so the code is the last error left by the short write.
void throwWriteFailed() { throw KTWriteFailedException(kWriteFailedText); }
