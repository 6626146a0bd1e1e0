#include "foundation/file_version.h"

#include <array>
#include <cstring>

#include "platform/files/file.h"

namespace {

constexpr char kRecordMagic[8] = {'K', 'T', 'V', 'E', 'R', 'R', 'E', 'C'};
constexpr uint32_t kRecordTail = 4 + sizeof(kRecordMagic);
constexpr uint32_t kMaxVersionBytes = 256;

uint32_t littleEndian32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

void readFileVersion(const char* path, KTString& out) {
  platform::File file;
  if (!file.open(path != nullptr ? path : "", "rb")) return;
  const uint64_t size = file.size().value_or(0);
  if (size < kRecordTail) return;
  std::array<uint8_t, kRecordTail> tail{};
  if (!file.seek(static_cast<int64_t>(size - kRecordTail), SEEK_SET) || file.read(tail.data(), tail.size()) != tail.size()) {
    return;
  }
  if (std::memcmp(tail.data() + 4, kRecordMagic, sizeof(kRecordMagic)) != 0) return;
  const uint32_t length = littleEndian32(tail.data());
  if (length == 0 || length > kMaxVersionBytes || length > size - kRecordTail) return;
  std::array<char, kMaxVersionBytes> text{};
  if (!file.seek(static_cast<int64_t>(size - kRecordTail - length), SEEK_SET) || file.read(text.data(), length) != length) {
    return;
  }
  out.assign(text.data(), static_cast<int32_t>(length));
}
