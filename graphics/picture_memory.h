// Committed, zero-filled memory for picture headers and pixels. A block that cannot be
// committed raises the system status value kStatusNoMemory as a bare unsigned 32-bit exception
// value, which the handlers of KTErrorException do not catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/kt_exception.h"

class PictureMemory {
 public:
  PictureMemory() = default;
  // size zero-filled bytes; raises kStatusNoMemory when they cannot be committed.
  static PictureMemory commit(size_t size);

  uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset() {
    data_.reset();
    size_ = 0;
  }

  // Tests: commits larger than limit fail as if the memory were exhausted (0: no limit).
  static void setCommitLimitForTesting(size_t limit);

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_ = 0;
};
