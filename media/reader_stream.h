// The byte source behind the source filter: positioned reads under the stream's own lock.
#pragma once

#include <cstdint>

#include "platform/media/com.h"

class ReaderStream {
 public:
  virtual ~ReaderStream() = default;
  // S_OK and the position moves when 0 <= position <= the length; S_FALSE otherwise.
  virtual platform::HRESULT setPointer(int64_t position) = 0;
  // Reads up to length bytes at the position; actual gets the bytes read.
  virtual platform::HRESULT read(uint8_t* buffer, int32_t length, bool aligned, int32_t* actual) = 0;
  // The length; available (when asked) the bytes that may be read at once.
  virtual int64_t size(int64_t* available) = 0;
  virtual int32_t alignment() = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};
