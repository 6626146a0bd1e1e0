// MediaObjectBase: the reference counting of the source filter's objects. The owner unknown is
// the object itself (the filters are never aggregated); AddRef and Release report
// max(count, 1) until the last Release deletes the object through its virtual destructor.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

class MediaObjectBase {
 public:
  MediaObjectBase() = default;
  virtual ~MediaObjectBase() = default;
  MediaObjectBase(const MediaObjectBase&) = delete;
  MediaObjectBase& operator=(const MediaObjectBase&) = delete;

  uint32_t nonDelegatingAddRef() { return std::max<uint32_t>(++count_, 1); }
  uint32_t nonDelegatingRelease() {
    const uint32_t left = --count_;
    if (left == 0) {
      delete this;
      return 0;
    }
    return std::max<uint32_t>(left, 1);
  }
  uint32_t referenceCount() const { return count_.load(); }

 private:
  std::atomic<uint32_t> count_{0};
};
