#include "foundation/file_version.h"

#include <array>
#include <cstring>

#include "platform/files/file.h"

namespace {

constexpr char kRecordMagic[8] = {'K', 'T', 'V', 'E', 'R', 'R', 'E', 'C'};
constexpr uint32_t kRecordTail = 4 + sizeof(kRecordMagic);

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
  if (length == 0 || length > kMaxFileVersionBytes || length > size - kRecordTail) return;
  std::array<char, kMaxFileVersionBytes> text{};
  if (!file.seek(static_cast<int64_t>(size - kRecordTail - length), SEEK_SET) || file.read(text.data(), length) != length) {
    return;
  }
  out.assign(text.data(), static_cast<int32_t>(length));
}

std::string fileVersionRecord(std::string_view version) {
  if (version.empty() || version.size() > kMaxFileVersionBytes) return {};
  std::string record(version);
  const auto n = static_cast<uint32_t>(version.size());
  for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  record.append(kRecordMagic, sizeof(kRecordMagic));
  return record;
}
