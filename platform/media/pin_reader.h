// Reads a source pin's bytes for the graph's parsers: queued requests through IAsyncReader with
// samples of the reader's allocator.
#pragma once

#include <cstdint>

#include "platform/media/interfaces.h"

namespace platform {

class PinReader {
 public:
  static constexpr int32_t kBufferSize = 65536;

  explicit PinReader(IAsyncReader* reader);
  ~PinReader();
  PinReader(const PinReader&) = delete;
  PinReader& operator=(const PinReader&) = delete;

  // Gets and commits an allocator; false when the reader gives none.
  bool init();
  int64_t length();
  // Up to n bytes (at most kBufferSize) at position: the bytes delivered, 0 at the end, -1 when
  // the read failed or was flushed.
  int32_t read(int64_t position, int32_t n, uint8_t* out);
  // Reads n bytes exactly; false otherwise.
  bool readExactly(int64_t position, int32_t n, uint8_t* out);
  IAsyncReader* reader() const { return reader_; }

 private:
  IAsyncReader* reader_;
  ComPtr<IMemAllocator> allocator_;
};

}  // namespace platform
