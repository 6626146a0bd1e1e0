// KTBuffer: a committed, zero-filled block of memory of a given size.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

class KTBuffer {
 public:
  KTBuffer() = default;
  // The pointer is null (and the size 0) when the block cannot be committed.
  explicit KTBuffer(int32_t size);
  KTBuffer(const KTBuffer&) = delete;
  KTBuffer& operator=(const KTBuffer&) = delete;
  virtual ~KTBuffer();

  // Frees the held block, then commits a new one; a null pointer is the caller's signal of failure.
  void allocate(int32_t size);
  void release();

  int32_t size() const { return size_; }
  uint8_t* data() const { return block_.get(); }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  int32_t size_ = 0;
  std::unique_ptr<uint8_t, Free> block_;
};
