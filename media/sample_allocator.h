// The media samples of the source pin's allocator and the allocator: samples are buffers of one
// block of committed memory, handed out by GetBuffer and returned by their last Release.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/kt_critical_section.h"
#include "platform/media/interfaces.h"
#include "platform/sync/semaphore.h"

class SampleAllocator;

class BufferSample final : public platform::IMediaSample2 {
 public:
  BufferSample(SampleAllocator* allocator, uint8_t* buffer, int32_t size);
  ~BufferSample();

  platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override;
  uint32_t AddRef() override;
  // The last reference goes straight from 1 to 0: the attached type is dropped, the flags and
  // stream id cleared and the sample goes back to its allocator.
  uint32_t Release() override;

  platform::HRESULT GetPointer(uint8_t** buffer) override;
  int32_t GetSize() override { return size_; }
  platform::HRESULT GetTime(platform::ReferenceTime* start, platform::ReferenceTime* stop) override;
  platform::HRESULT SetTime(platform::ReferenceTime* start, platform::ReferenceTime* stop) override;
  platform::HRESULT IsSyncPoint() override { return flag(platform::AM_SAMPLE_SPLICEPOINT); }
  platform::HRESULT SetSyncPoint(bool on) override { return setFlag(platform::AM_SAMPLE_SPLICEPOINT, on); }
  platform::HRESULT IsPreroll() override { return flag(platform::AM_SAMPLE_PREROLL); }
  platform::HRESULT SetPreroll(bool on) override { return setFlag(platform::AM_SAMPLE_PREROLL, on); }
  int32_t GetActualDataLength() override { return actual_; }
  platform::HRESULT SetActualDataLength(int32_t n) override;
  platform::HRESULT GetMediaType(platform::AM_MEDIA_TYPE** mt) override;
  platform::HRESULT SetMediaType(platform::AM_MEDIA_TYPE* mt) override;
  platform::HRESULT IsDiscontinuity() override { return flag(platform::AM_SAMPLE_DATADISCONTINUITY); }
  platform::HRESULT SetDiscontinuity(bool on) override { return setFlag(platform::AM_SAMPLE_DATADISCONTINUITY, on); }
  platform::HRESULT GetMediaTime(int64_t* start, int64_t* stop) override;
  platform::HRESULT SetMediaTime(int64_t* start, int64_t* stop) override;
  // The properties cut to size bytes (at most sizeof(AM_SAMPLE2_PROPERTIES)).
  platform::HRESULT GetProperties(uint32_t size, uint8_t* properties) override;
  platform::HRESULT SetProperties(uint32_t size, const uint8_t* properties) override;

 private:
  static constexpr uint32_t kMediaTimeValid = 0x80000000u;  // the sample's own flag, never reported
  platform::HRESULT flag(uint32_t f) const { return (flags_ & f) ? platform::S_OK : platform::S_FALSE; }
  platform::HRESULT setFlag(uint32_t f, bool on) {
    flags_ = on ? flags_ | f : flags_ & ~f;
    return platform::S_OK;
  }

  uint32_t flags_ = 0;
  uint32_t typeSpecificFlags_ = 0;
  uint8_t* buffer_;
  int32_t actual_ = 0;
  int32_t size_;
  SampleAllocator* allocator_;
  platform::ReferenceTime start_ = 0;
  platform::ReferenceTime stop_ = 0;
  int64_t mediaStart_ = 0;
  int32_t mediaDelta_ = 0;
  uint32_t streamId_ = 0;
  platform::AM_MEDIA_TYPE* mediaType_ = nullptr;
  std::atomic<uint32_t> count_{0};
  friend class SampleAllocator;
};

class SampleAllocator final : public platform::IMemAllocatorCallbackTemp {
 public:
  // The allocation granularity the alignment rule looks at.
  static constexpr int32_t kAllocationGranularity = 65536;

  // Null when the allocator or its semaphore cannot be made. The count starts at 1.
  static SampleAllocator* create();
  ~SampleAllocator();

  platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  platform::HRESULT SetProperties(platform::ALLOCATOR_PROPERTIES* request, platform::ALLOCATOR_PROPERTIES* actual) override;
  platform::HRESULT GetProperties(platform::ALLOCATOR_PROPERTIES* props) override;
  platform::HRESULT Commit() override;
  platform::HRESULT Decommit() override;
  platform::HRESULT GetBuffer(platform::IMediaSample** sample, platform::ReferenceTime* start,
                              platform::ReferenceTime* stop, uint32_t flags) override;
  platform::HRESULT ReleaseBuffer(platform::IMediaSample* sample) override;
  platform::HRESULT SetNotify(platform::IMemAllocatorNotifyCallbackTemp* sink) override;
  platform::HRESULT GetFreeCount(int32_t* count) override;

 private:
  SampleAllocator() = default;
  // Commits one block for every buffer when the properties changed; VFW_E_SIZENOTSET without
  // them. Lock held.
  platform::HRESULT alloc();
  void freeMemory();

  KTCriticalSection lock_;
  platform::ALLOCATOR_PROPERTIES props_;
  bool changed_ = false;
  bool committed_ = false;
  bool decommitPending_ = false;
  std::vector<std::unique_ptr<BufferSample>> samples_;
  std::vector<BufferSample*> freeList_;  // room for every sample, so returning one never allocates
  int32_t allocated_ = 0;
  int32_t waiting_ = 0;
  std::shared_ptr<platform::Semaphore> semaphore_;
  platform::IMemAllocatorNotifyCallbackTemp* notify_ = nullptr;
  void* memory_ = nullptr;
  size_t memorySize_ = 0;
  bool allowCallback_ = true;
  std::atomic<uint32_t> count_{1};
  friend class BufferSample;
};
