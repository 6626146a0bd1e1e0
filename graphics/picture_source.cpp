#include "graphics/picture_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/kt_exception.h"

size_t MemoryPictureSource::read(void* dst, size_t len) {
  size_t n = std::min(len, bytes_.size() - position_);
  if (n != 0) std::memcpy(dst, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

bool MemoryPictureSource::seek(uint64_t offset) {
  if (offset > bytes_.size()) return false;
  position_ = static_cast<size_t>(offset);
  return true;
}

void MemoryPictureSink::write(const void* src, size_t len) {
  const auto* p = static_cast<const uint8_t*>(src);
  bytes_.insert(bytes_.end(), p, p + len);
}

size_t FilePictureSource::read(void* dst, size_t len) {
  auto* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < len) {
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(len - done, 1u << 30));
    uint32_t n = file_.read(chunk, out + done);
    done += n;
    if (n < chunk) break;
  }
  return done;
}

bool FilePictureSource::seek(uint64_t offset) {
  return offset <= INT64_MAX && file_.seek(static_cast<int64_t>(offset), SEEK_SET) == 0;
}

void FilePictureSink::write(const void* src, size_t len) {
  const auto* in = static_cast<const uint8_t*>(src);
  while (len > 0) {
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(len, 1u << 30));
    // A disk file raises its own error; a memory image that is full stops short.
    if (file_.write(in, chunk) != chunk) throwWriteFailed();
    in += chunk;
    len -= chunk;
  }
}
