#include "platform/media/pin_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/time/clock.h"

namespace platform {

PinReader::PinReader(IAsyncReader* reader) : reader_(reader) { reader_->AddRef(); }

PinReader::~PinReader() {
  if (allocator_) allocator_->Decommit();
  allocator_.reset();
  reader_->Release();
}

bool PinReader::init() {
  ALLOCATOR_PROPERTIES props;
  props.cBuffers = 2;
  props.cbBuffer = kBufferSize;
  props.cbAlign = 1;
  if (failed(reader_->RequestAllocator(nullptr, &props, allocator_.put())) || !allocator_) return false;
  return succeeded(allocator_->Commit());
}

int64_t PinReader::length() {
  int64_t total = 0, available = 0;
  return succeeded(reader_->Length(&total, &available)) ? total : 0;
}

int32_t PinReader::read(int64_t position, int32_t n, uint8_t* out) {
  const int64_t total = length();
  if (position >= total) return 0;
  n = int32_t(std::min<int64_t>({n, kBufferSize, total - position}));
  IMediaSample* sample = nullptr;
  if (failed(allocator_->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) return -1;
  ReferenceTime start = position * 10000000, stop = (position + n) * 10000000;
  sample->SetTime(&start, &stop);
  if (failed(reader_->Request(sample, 0))) {
    sample->Release();
    return -1;
  }
  IMediaSample* done = nullptr;
  uintptr_t user = 0;
  const HRESULT h = reader_->WaitForNext(kInfinite, &done, &user);
  int32_t got = -1;
  if (done) {
    if (succeeded(h)) {
      uint8_t* data = nullptr;
      done->GetPointer(&data);
      got = done->GetActualDataLength();
      std::memcpy(out, data, size_t(got));
    }
    done->Release();
  }
  return got;
}

bool PinReader::readExactly(int64_t position, int32_t n, uint8_t* out) {
  while (n > 0) {
    const int32_t got = read(position, n, out);
    if (got <= 0) return false;
    position += got;
    out += got;
    n -= got;
  }
  return true;
}

}  // namespace platform
