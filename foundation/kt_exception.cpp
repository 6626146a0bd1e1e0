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

KTErrorException::KTErrorException(const char* message) : KTException(lastErrorCode()) {
  message_.assign(message);
}

KTErrorException::KTErrorException(const KTString& message)
    : KTException(lastErrorCode()), message_(message) {}

KTErrorException::KTErrorException(int32_t code) : KTException(code) {}

KTErrorException::~KTErrorException() = default;

exitException::~exitException() = default;

loadException::~loadException() = default;
