#include "media/sample_allocator.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/media/guids.h"
#include "platform/sync/wait.h"

using namespace platform;

BufferSample::BufferSample(SampleAllocator* allocator, uint8_t* buffer, int32_t size)
    : buffer_(buffer), size_(size), allocator_(allocator) {}

BufferSample::~BufferSample() { MediaTypeValue::destroy(mediaType_); }

HRESULT BufferSample::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMediaSample2 || iid == IID_IMediaSample || iid == IID_IUnknown) {
    *out = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t BufferSample::AddRef() { return ++count_; }

uint32_t BufferSample::Release() {
  // Only the owner holds the last reference, so 1 goes to 0 without a race.
  uint32_t left;
  if (count_.load() == 1) {
    count_.store(0);
    left = 0;
  } else {
    left = --count_;
  }
  if (left != 0) return left;
  MediaTypeValue::destroy(mediaType_);
  mediaType_ = nullptr;
  flags_ = 0;
  typeSpecificFlags_ = 0;
  streamId_ = 0;
  allocator_->ReleaseBuffer(this);
  return 0;
}

HRESULT BufferSample::GetPointer(uint8_t** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = buffer_;
  return S_OK;
}

HRESULT BufferSample::GetTime(ReferenceTime* start, ReferenceTime* stop) {
  if (!start || !stop) return E_POINTER;
  if (!(flags_ & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  if (flags_ & AM_SAMPLE_STOPVALID) {
    *stop = stop_;
    return S_OK;
  }
  *stop = start_ + 1;
  return VFW_S_NO_STOP_TIME;
}

HRESULT BufferSample::SetTime(ReferenceTime* start, ReferenceTime* stop) {
  if (!start) {
    flags_ &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
  } else if (!stop) {
    start_ = *start;
    flags_ = (flags_ | AM_SAMPLE_TIMEVALID) & ~AM_SAMPLE_STOPVALID;
  } else {
    start_ = *start;
    stop_ = *stop;
    flags_ |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

HRESULT BufferSample::SetActualDataLength(int32_t n) {
  if (n > size_ || n < 0) return VFW_E_BUFFER_OVERFLOW;
  actual_ = n;
  return S_OK;
}

HRESULT BufferSample::GetMediaType(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  *mt = nullptr;
  if (!mediaType_) return S_FALSE;
  *mt = MediaTypeValue::create(*mediaType_);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT BufferSample::SetMediaType(AM_MEDIA_TYPE* mt) {
  MediaTypeValue::destroy(mediaType_);
  mediaType_ = nullptr;
  if (!mt) {
    flags_ &= ~AM_SAMPLE_TYPECHANGED;
    return S_OK;
  }
  mediaType_ = MediaTypeValue::create(*mt);
  setFlag(AM_SAMPLE_TYPECHANGED, mediaType_ != nullptr);
  return mediaType_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT BufferSample::GetMediaTime(int64_t* start, int64_t* stop) {
  if (!start || !stop) return E_POINTER;
  if (!(flags_ & kMediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = mediaStart_;
  *stop = mediaStart_ + mediaDelta_;
  return S_OK;
}

HRESULT BufferSample::SetMediaTime(int64_t* start, int64_t* stop) {
  if (!start || !stop) {
    flags_ &= ~kMediaTimeValid;
    return S_OK;
  }
  mediaStart_ = *start;
  mediaDelta_ = static_cast<int32_t>(*stop - *start);
  flags_ |= kMediaTimeValid;
  return S_OK;
}

HRESULT BufferSample::GetProperties(uint32_t size, uint8_t* properties) {
  if (size == 0) return S_OK;
  if (!properties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES p{};
  p.cbData = std::min<uint32_t>(size, sizeof p);
  p.dwTypeSpecificFlags = typeSpecificFlags_;
  p.dwSampleFlags = flags_ & ~kMediaTimeValid;
  p.lActual = actual_;
  p.tStart = start_;
  p.tStop = stop_;
  p.dwStreamId = streamId_;
  p.pMediaType = (flags_ & AM_SAMPLE_TYPECHANGED) ? mediaType_ : nullptr;
  p.pbBuffer = buffer_;
  p.cbBuffer = size_;
  std::memcpy(properties, &p, std::min<uint32_t>(size, sizeof p));
  return S_OK;
}

HRESULT BufferSample::SetProperties(uint32_t size, const uint8_t* properties) {
  if (size <= 3) return S_OK;
  if (!properties) return E_POINTER;
  if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES p{};
  std::memcpy(&p, properties, size);
  auto covers = [size](size_t offset, size_t field) { return size >= offset + field; };
  const bool hasFlags = covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), sizeof p.dwSampleFlags);
  if (hasFlags) {
    if (p.dwSampleFlags & ~0x1DFu) return E_INVALIDARG;
    if ((p.dwSampleFlags & AM_SAMPLE_TIMEVALID) && !covers(offsetof(AM_SAMPLE2_PROPERTIES, tStart), sizeof p.tStart)) {
      return E_INVALIDARG;
    }
    if ((p.dwSampleFlags & AM_SAMPLE_STOPVALID) && !covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop), sizeof p.tStop)) {
      return E_INVALIDARG;
    }
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), sizeof p.pbBuffer) && p.pbBuffer && p.pbBuffer != buffer_) {
    return E_INVALIDARG;
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer), sizeof p.cbBuffer) && p.cbBuffer && p.cbBuffer != size_) {
    return E_INVALIDARG;
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof p.lActual) && (p.lActual > size_ || p.lActual < 0)) {
    return E_INVALIDARG;
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags), sizeof p.dwTypeSpecificFlags)) {
    typeSpecificFlags_ = p.dwTypeSpecificFlags;
  }
  if (hasFlags) flags_ = (flags_ & kMediaTimeValid) | p.dwSampleFlags;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof p.lActual)) actual_ = p.lActual;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStart), sizeof p.tStart)) start_ = p.tStart;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop), sizeof p.tStop)) stop_ = p.tStop;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), sizeof p.dwStreamId)) streamId_ = p.dwStreamId;
  if (hasFlags && (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED) &&
      covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType), sizeof p.pMediaType)) {
    // The given type may be the attached one itself: copy before dropping.
    AM_MEDIA_TYPE* copy = p.pMediaType ? MediaTypeValue::create(*p.pMediaType) : nullptr;
    MediaTypeValue::destroy(mediaType_);
    mediaType_ = copy;
  }
  return S_OK;
}

SampleAllocator* SampleAllocator::create() {
  auto* a = new (std::nothrow) SampleAllocator;
  if (!a) return nullptr;
  a->semaphore_ = createSemaphore(0, 0x7FFFFFFF);
  if (!a->semaphore_) {
    delete a;
    return nullptr;
  }
  return a;
}

SampleAllocator::~SampleAllocator() {
  Decommit();
  freeMemory();
  if (notify_) notify_->Release();
}

HRESULT SampleAllocator::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMemAllocator || iid == IID_IUnknown || (iid == IID_IMemAllocatorCallbackTemp && allowCallback_)) {
    *out = static_cast<IMemAllocatorCallbackTemp*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t SampleAllocator::AddRef() { return ++count_; }

uint32_t SampleAllocator::Release() {
  const uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT SampleAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  *actual = ALLOCATOR_PROPERTIES{};
  if (request->cbAlign == 0 || ((request->cbAlign - 1) & kAllocationGranularity)) return VFW_E_BADALIGN;
  KTScopedLock guard(lock_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  if (allocated_ - int32_t(freeList_.size()) > 0) return VFW_E_BUFFERS_OUTSTANDING;
  ALLOCATOR_PROPERTIES p = *request;
  if (p.cbAlign > 0 && p.cbBuffer >= 0 && p.cbPrefix >= 0) {
    while ((int64_t(p.cbBuffer) + p.cbPrefix) % p.cbAlign != 0) ++p.cbBuffer;
  }
  props_ = p;
  *actual = p;
  changed_ = true;
  return S_OK;
}

HRESULT SampleAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  KTScopedLock guard(lock_);
  *props = props_;
  return S_OK;
}

void SampleAllocator::freeMemory() {
  freeList_.clear();
  samples_.clear();
  allocated_ = 0;
  if (memory_) munmap(memory_, memorySize_);
  memory_ = nullptr;
  memorySize_ = 0;
}

HRESULT SampleAllocator::alloc() {
  if (props_.cBuffers <= 0 || props_.cbBuffer <= 0 || props_.cbAlign <= 0) return VFW_E_SIZENOTSET;
  if (!changed_ && memory_) return S_OK;
  freeMemory();
  const int64_t stride = (int64_t(props_.cbPrefix) + props_.cbBuffer + props_.cbAlign - 1) / props_.cbAlign * props_.cbAlign;
  const int64_t total = stride * props_.cBuffers;
  if (total > (int64_t(1) << 40)) return E_OUTOFMEMORY;
  void* block = mmap(nullptr, size_t(total), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return E_OUTOFMEMORY;
  memory_ = block;
  memorySize_ = size_t(total);
  try {
    samples_.reserve(size_t(props_.cBuffers));
    freeList_.reserve(size_t(props_.cBuffers));
    for (int32_t i = 0; i < props_.cBuffers; ++i) {
      auto* at = static_cast<uint8_t*>(block) + i * stride + props_.cbPrefix;
      samples_.push_back(std::make_unique<BufferSample>(this, at, props_.cbBuffer));
      freeList_.push_back(samples_.back().get());
    }
  } catch (const std::bad_alloc&) {
    freeMemory();
    return E_OUTOFMEMORY;
  }
  allocated_ = props_.cBuffers;
  changed_ = false;
  return S_OK;
}

HRESULT SampleAllocator::Commit() {
  {
    KTScopedLock guard(lock_);
    if (committed_) return S_OK;
    committed_ = true;
    if (decommitPending_) {
      decommitPending_ = false;
      return S_OK;
    }
    if (HRESULT h = alloc(); failed(h)) {
      committed_ = false;
      return h;
    }
  }
  AddRef();
  return S_OK;
}

HRESULT SampleAllocator::Decommit() {
  bool dropSelf = false;
  {
    KTScopedLock guard(lock_);
    if (!committed_ && !decommitPending_) return S_OK;
    if (committed_) {
      committed_ = false;
      if (allocated_ - int32_t(freeList_.size()) > 0) {
        decommitPending_ = true;
      } else {
        dropSelf = true;
      }
    }
    if (waiting_ > 0) {
      semaphore_->release(waiting_);
      waiting_ = 0;
    }
  }
  if (dropSelf) Release();
  return S_OK;
}

HRESULT SampleAllocator::GetBuffer(IMediaSample** sample, ReferenceTime*, ReferenceTime*, uint32_t flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  for (;;) {
    {
      KTScopedLock guard(lock_);
      if (!committed_) return VFW_E_NOT_COMMITTED;
      if (!freeList_.empty()) {
        BufferSample* s = freeList_.back();
        freeList_.pop_back();
        s->count_.store(1);
        *sample = s;
        return S_OK;
      }
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      ++waiting_;
    }
    waitForSingleObject(*semaphore_, kInfinite);
  }
}

HRESULT SampleAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  bool dropSelf = false;
  IMemAllocatorNotifyCallbackTemp* notify = nullptr;
  {
    KTScopedLock guard(lock_);
    freeList_.push_back(static_cast<BufferSample*>(sample));
    if (waiting_ > 0) {
      semaphore_->release(waiting_);
      waiting_ = 0;
    }
    if (decommitPending_ && int32_t(freeList_.size()) == allocated_) {
      decommitPending_ = false;
      dropSelf = true;
    }
    notify = notify_;
    if (notify) notify->AddRef();
  }
  if (notify) {
    notify->NotifyRelease();
    notify->Release();
  }
  if (dropSelf) Release();
  return S_OK;
}

HRESULT SampleAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* sink) {
  KTScopedLock guard(lock_);
  if (sink) sink->AddRef();
  if (notify_) notify_->Release();
  notify_ = sink;
  return S_OK;
}

HRESULT SampleAllocator::GetFreeCount(int32_t* count) {
  if (!count) return E_POINTER;
  KTScopedLock guard(lock_);
  *count = props_.cBuffers + int32_t(freeList_.size()) - allocated_;
  return S_OK;
}
