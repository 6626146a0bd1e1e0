#include "platform/media/pin_reader.h"

#include <algorithm>

namespace platform {

PinReader::PinReader(IAsyncReader* reader) : reader_(reader) { reader_->AddRef(); }

PinReader::~PinReader() { reader_->Release(); }

int64_t PinReader::length() {
  int64_t total = 0, available = 0;
  return succeeded(reader_->Length(&total, &available)) ? total : 0;
}

// A read on the caller's thread: queued requests would wake the reader's thread and then the
// caller for every block, and a parser has nothing to do while it waits anyway.
int32_t PinReader::read(int64_t position, int32_t n, uint8_t* out) {
  if (stopped_) return -1;
  const int64_t total = length();
  if (position >= total) return 0;
  n = int32_t(std::min<int64_t>({n, kBufferSize, total - position}));
  return reader_->SyncRead(position, n, out) == S_OK ? n : -1;
}

}  // namespace platform
