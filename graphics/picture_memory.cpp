#include "graphics/picture_memory.h"

#include <atomic>

namespace {
std::atomic<size_t> commitLimit{0};
}

PictureMemory PictureMemory::commit(size_t size) {
  size_t limit = commitLimit.load(std::memory_order_relaxed);
  PictureMemory block;
  if (limit == 0 || size <= limit) {
    // calloc gives zero pages straight from the kernel for large blocks.
    block.data_.reset(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
  }
  if (!block.data_) throw kStatusNoMemory;
  block.size_ = size;
  return block;
}

void PictureMemory::setCommitLimitForTesting(size_t limit) {
  commitLimit.store(limit, std::memory_order_relaxed);
}
