#include "foundation/save_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/kt_exception.h"

namespace {

void writeBytes(const void* p, uint32_t n, KTFile& file) {
  if (n && file.write(p, n) != n) throwWriteFailed();
}

void writeCount(uint32_t n, KTFile& file) {
  const uint8_t word[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  writeBytes(word, 4, file);
}

}  // namespace

void writeString(const char* text, KTFile& file) {
  const auto n = static_cast<uint32_t>(text ? std::strlen(text) : 0);
  writeCount(n, file);
  writeBytes(text, n, file);
}

void writeString(const KTString& text, KTFile& file) { writeString(text.text(), file); }

void writeInt32(KTFile& file, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  const uint8_t word[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  if (file.write(word, 4) != 4) throwWriteFailed();
}

int32_t readInt32(KTFile& file) {
  uint8_t copy[4];
  const uint8_t* word = file.takeImageBytes(4);  // an image's bytes where they lie
  if (!word) {
    if (file.read(4, copy) != 4) throwDamagedData();
    word = copy;
  }
  return static_cast<int32_t>(word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24);
}

void writeFlags(const std::vector<int32_t>& flags, KTFile& file) {
  writeCount(static_cast<uint32_t>(flags.size()), file);
  std::vector<uint8_t> bytes(flags.size());
  std::transform(flags.begin(), flags.end(), bytes.begin(), [](int32_t f) { return uint8_t(f != 0); });
  writeBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), file);
}

void readFlags(KTFile& file, std::vector<int32_t>& flags) {
  flags.clear();
  if (!file.isOpen()) return;
  uint8_t word[4];
  if (file.read(4, word) != 4) throwDamagedData();
  const uint32_t count = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24);
  // One byte per element: a count beyond the bytes left is damage, never an allocation of that size.
  if (count > file.bytesLeft()) throwDamagedData();
  std::vector<uint8_t> bytes(count);
  if (count && file.read(count, bytes.data()) != count) throwDamagedData();
  flags.assign(bytes.begin(), bytes.end());
}

void assignFlags(std::vector<int32_t>& dst, const std::vector<int32_t>& src) {
  // Built aside, so assigning a vector to itself works too.
  std::vector<int32_t> result(std::max(dst.size(), src.size()), 0);
  std::transform(src.begin(), src.end(), result.begin(), [](int32_t f) { return int32_t(f != 0); });
  dst = std::move(result);
}

namespace {

// The byte count of a saved text, checked against the bytes left: a count beyond them is
// damage, never an allocation of that size.
uint32_t readTextCount(KTFile& file) {
  uint8_t word[4];
  if (file.read(4, word) != 4) throwDamagedData();
  const uint32_t count = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24);
  if (count != 0 && (count > file.bytesLeft() || count > static_cast<uint32_t>(KTString::kMaxCapacity))) throwDamagedData();
  return count;
}

}  // namespace

void skipString(KTFile& file) {
  if (!file.isOpen()) return;
  const uint32_t count = readTextCount(file);
  if (count != 0 && file.skip(count) != count) throwDamagedData();
}

std::string_view readStringInPlace(KTFile& file, KTString& spare) {
  if (!file.memoryMode()) {
    readString(file, spare);
    return spare.view();
  }
  // The count and the text straight from the image, with readTextCount's checks.
  const uint8_t* word = file.takeImageBytes(4);
  if (!word) throwDamagedData();
  const uint32_t count = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24);
  if (count == 0) return {};
  if (count > static_cast<uint32_t>(KTString::kMaxCapacity)) throwDamagedData();
  const auto* at = reinterpret_cast<const char*>(file.takeImageBytes(count));
  if (!at) throwDamagedData();
  return std::string_view(at, count);
}

void readString(KTFile& file, KTString& out) {
  out.clear();
  if (!file.isOpen()) return;
  const uint32_t count = readTextCount(file);
  if (count == 0) return;
  out.assign(nullptr, static_cast<int32_t>(count));
  if (!out.data()) throwDamagedData();
  if (file.read(count, out.data()) != count) throwDamagedData();
  out.data()[count] = 0;
  out.takeLengthFromText();
  out.rewind();
}

void KTString::readAll(KTFile& file) {
  const uint32_t size = file.size();
  if (size > static_cast<uint32_t>(kMaxCapacity)) {
    clear();
    return;
  }
  assign(nullptr, static_cast<int32_t>(size));
  if (!data()) return;
  const uint32_t got = size > 0 ? file.read(size, data()) : 0;
  data()[got] = 0;
  takeLengthFromText();
  rewind();
}
