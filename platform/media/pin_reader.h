// Reads a source pin's bytes for the graph's parsers: synchronous reads through IAsyncReader on
// the parser's own thread, straight into the parser's buffer.
#pragma once

#include <atomic>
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

  int64_t length();
  // Up to n bytes (at most kBufferSize) at position: the bytes delivered, 0 at the end, -1 when
  // the read failed or reads are stopped.
  int32_t read(int64_t position, int32_t n, uint8_t* out);
  // While stopped every read fails at once, so a parser reading on through a long stretch that
  // gives nothing to its outputs ends soon.
  void stop(bool stopped) { stopped_ = stopped; }

 private:
  IAsyncReader* reader_;
  std::atomic<bool> stopped_{false};
};

}  // namespace platform
