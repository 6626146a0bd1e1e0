// GameFileStream: the byte stream of a game file (a loose file or an archive entry, through
// KTFile) or of a memory buffer, with the media type its extension names.
#pragma once

#include <cstdint>

#include "foundation/kt_critical_section.h"
#include "foundation/kt_file.h"
#include "media/reader_stream.h"
#include "platform/media/media_type.h"

class GameFileStream : public ReaderStream {
 public:
  // The file form. The name must be longer than three characters with "." four from its end;
  // otherwise nothing is opened and opened is false, as for a missing file. The file layer
  // reports a missing file in its own way.
  GameFileStream(const char* path, bool& opened);
  // The memory form over bytes the caller keeps; rate is bytes per millisecond (0xFFFFFFFF: no
  // throttle). The subtype is GUID_NULL.
  GameFileStream(const uint8_t* buffer, uint64_t length, uint32_t rate);
  ~GameFileStream() override;

  void setSubtype(const platform::GUID& subtype) { mediaType_.subtype = subtype; }
  const platform::AM_MEDIA_TYPE& mediaType() const { return mediaType_; }

  platform::HRESULT setPointer(int64_t position) override;
  // Never past the length; a memory stream with a rate holds the read back until its bytes have
  // "arrived". Always S_OK.
  platform::HRESULT read(uint8_t* buffer, int32_t length, bool aligned, int32_t* actual) override;
  // available: 0 without a rate, else min(length, elapsed ms x rate).
  int64_t size(int64_t* available) override;
  int32_t alignment() override { return 1; }
  void lock() override { lock_.lock(); }
  void unlock() override { lock_.unlock(); }

  static constexpr uint32_t kNoRate = 0xFFFFFFFFu;

 private:
  KTCriticalSection lock_;
  KTFile file_;
  platform::AM_MEDIA_TYPE mediaType_;
  const uint8_t* buffer_ = nullptr;
  uint64_t length_ = 0;
  uint64_t position_ = 0;
  uint32_t rate_ = kNoRate;
  uint32_t startTime_ = 0;
};

// The subtype for a file name's last three characters, without regard to case.
platform::GUID subtypeForName(const char* path);
