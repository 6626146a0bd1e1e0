#include "foundation/kt_buffer.h"

KTBuffer::KTBuffer(int32_t size) { allocate(size); }

KTBuffer::~KTBuffer() = default;

void KTBuffer::allocate(int32_t size) {
  release();
  if (size <= 0) return;  // nothing can be committed for an empty or negative size
  // calloc: fresh pages come zeroed, as committed memory does, without touching them first.
  block_.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
  if (block_) size_ = size;
}

void KTBuffer::release() {
  block_.reset();
  size_ = 0;
}
