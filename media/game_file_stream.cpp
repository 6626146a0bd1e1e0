#include "media/game_file_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/time/clock.h"

using namespace platform;

namespace {

AM_MEDIA_TYPE streamType() {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = GUID_NULL;
  mt.bFixedSizeSamples = true;
  mt.lSampleSize = 1;
  mt.formattype = GUID_NULL;
  return mt;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

GUID subtypeForName(const char* path) {
  const size_t n = std::strlen(path);
  if (n < 3) return GUID_NULL;
  const char ext[4] = {lower(path[n - 3]), lower(path[n - 2]), lower(path[n - 1]), 0};
  static const struct {
    const char* ext;
    GUID subtype;
  } table[] = {{"mpg", MEDIASUBTYPE_MPEG1System}, {"mpa", MEDIASUBTYPE_MPEG1Audio}, {"mpv", MEDIASUBTYPE_MPEG1Video},
               {"dat", MEDIASUBTYPE_MPEG1VideoCD}, {"avi", MEDIASUBTYPE_Avi},       {"mov", MEDIASUBTYPE_QTMovie},
               {"wav", MEDIASUBTYPE_WAVE}};
  for (const auto& e : table) {
    if (std::strcmp(ext, e.ext) == 0) return e.subtype;
  }
  return GUID_NULL;
}

GameFileStream::GameFileStream(const char* path, bool& opened) : mediaType_(streamType()), startTime_(timeGetTime()) {
  opened = false;
  const size_t n = path ? std::strlen(path) : 0;
  if (n <= 3 || path[n - 4] != '.') return;
  mediaType_.subtype = subtypeForName(path);
  opened = file_.open(path, 0);
  length_ = opened ? file_.size() : 0;
}

GameFileStream::GameFileStream(const uint8_t* buffer, uint64_t length, uint32_t rate)
    : mediaType_(streamType()), buffer_(buffer), length_(length), rate_(rate), startTime_(timeGetTime()) {}

GameFileStream::~GameFileStream() { MediaTypeValue::free(mediaType_); }

HRESULT GameFileStream::setPointer(int64_t position) {
  KTScopedLock guard(lock_);
  if (position < 0 || uint64_t(position) > length_) return S_FALSE;
  position_ = uint64_t(position);
  return S_OK;
}

HRESULT GameFileStream::read(uint8_t* buffer, int32_t length, bool, int32_t* actual) {
  KTScopedLock guard(lock_);
  uint64_t n = length > 0 ? uint64_t(length) : 0;
  if (position_ + n > length_) n = length_ - position_;
  int32_t got = 0;
  if (buffer_) {
    if (rate_ != kNoRate && rate_ != 0) {
      const uint32_t due = startTime_ + uint32_t((position_ + n) / rate_);
      const auto wait = static_cast<int32_t>(due - timeGetTime());
      if (wait > 0) platform::sleep(uint32_t(wait));
    }
    std::memcpy(buffer, buffer_ + position_, size_t(n));
    got = int32_t(n);
  } else if (file_.isOpen() && n > 0) {
    // Within an archive entry the file layer counts from the entry's first byte and never reads
    // past its end.
    if (file_.seek(int64_t(position_), SEEK_SET) == 0) got = int32_t(file_.read(uint32_t(n), buffer));
  }
  position_ += uint64_t(got);
  if (actual) *actual = got;
  return S_OK;
}

int64_t GameFileStream::size(int64_t* available) {
  if (available) {
    if (rate_ == kNoRate) {
      *available = 0;
    } else {
      const uint64_t elapsed = uint32_t(timeGetTime() - startTime_);
      *available = int64_t(std::min<uint64_t>(length_, elapsed * rate_));
    }
  }
  return int64_t(length_);
}
