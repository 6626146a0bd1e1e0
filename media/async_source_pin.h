// The source filter's output pin "Output": it offers the filter's one media type, connects only
// to a peer that pulls bytes through IAsyncReader, and turns the reader's calls into requests
// for the read worker. Its references are the filter's.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kt_critical_section.h"
#include "media/async_read_worker.h"
#include "platform/media/interfaces.h"
#include "platform/media/simple_object.h"

class SourceFilterBase;

// The pin part that any source pin shares: name, peer, direction, connection type, segment and
// the media-type agreement of Connect.
class SourcePinBase : public platform::IPin, public platform::IQualityControl {
 public:
  SourcePinBase(SourceFilterBase* filter, KTCriticalSection* filterLock, const platform::WCHAR* name,
                platform::PIN_DIRECTION direction);
  virtual ~SourcePinBase();

  uint32_t AddRef() override;
  uint32_t Release() override;

  platform::HRESULT Connect(platform::IPin* receivePin, const platform::AM_MEDIA_TYPE* mt) override;
  platform::HRESULT ReceiveConnection(platform::IPin* connector, const platform::AM_MEDIA_TYPE* mt) override;
  platform::HRESULT Disconnect() override;
  platform::HRESULT ConnectedTo(platform::IPin** out) override;
  platform::HRESULT ConnectionMediaType(platform::AM_MEDIA_TYPE* mt) override;
  platform::HRESULT QueryPinInfo(platform::PIN_INFO* info) override;
  platform::HRESULT QueryDirection(platform::PIN_DIRECTION* dir) override;
  platform::HRESULT QueryId(platform::WCHAR** id) override;
  platform::HRESULT QueryAccept(const platform::AM_MEDIA_TYPE* mt) override;
  platform::HRESULT EnumMediaTypes(platform::IEnumMediaTypes** out) override;
  platform::HRESULT QueryInternalConnections(platform::IPin**, uint32_t*) override { return platform::E_NOTIMPL; }
  platform::HRESULT EndOfStream() override { return platform::S_OK; }
  platform::HRESULT NewSegment(platform::ReferenceTime start, platform::ReferenceTime stop, double rate) override;
  platform::HRESULT Notify(platform::IBaseFilter*, platform::Quality) override { return platform::E_NOTIMPL; }
  platform::HRESULT SetSink(platform::IQualityControl* sink) override;

  virtual int32_t typeVersion() { return 1; }
  virtual platform::HRESULT active() { return platform::S_OK; }
  virtual platform::HRESULT inactive() { return platform::S_OK; }
  virtual platform::HRESULT run(platform::ReferenceTime) { return platform::S_OK; }
  virtual platform::HRESULT checkMediaType(const platform::AM_MEDIA_TYPE& mt) = 0;
  virtual platform::HRESULT setMediaType(const platform::AM_MEDIA_TYPE& mt);
  virtual platform::HRESULT checkConnect(platform::IPin* pin);
  virtual platform::HRESULT breakConnect() { return platform::S_OK; }
  virtual platform::HRESULT completeConnect(platform::IPin*) { return platform::S_OK; }
  // The type at position: E_INVALIDARG below 0, VFW_S_NO_MORE_ITEMS past the last.
  virtual platform::HRESULT getMediaType(int32_t position, platform::AM_MEDIA_TYPE& out) = 0;

  bool isConnected() const { return connected_ != nullptr; }
  platform::IPin* connected() const { return connected_; }
  const std::u16string& name() const { return name_; }

 protected:
  platform::IUnknown* self() { return static_cast<platform::IPin*>(this); }

 private:
  platform::HRESULT agreeMediaType(platform::IPin* receivePin, const platform::AM_MEDIA_TYPE* mt);
  platform::HRESULT tryMediaTypes(platform::IPin* receivePin, const platform::AM_MEDIA_TYPE* mt,
                                  platform::IEnumMediaTypes* types);
  platform::HRESULT attemptConnection(platform::IPin* receivePin, const platform::AM_MEDIA_TYPE& mt);
  platform::HRESULT filterStopped() const;

  std::u16string name_;
  platform::IPin* connected_ = nullptr;
  platform::PIN_DIRECTION direction_;
  KTCriticalSection* filterLock_;
  SourceFilterBase* filter_;
  platform::IQualityControl* qualitySink_ = nullptr;
  platform::AM_MEDIA_TYPE connectionType_;
  platform::ReferenceTime segmentStart_ = 0;
  platform::ReferenceTime segmentStop_ = INT64_MAX;
  double segmentRate_ = 1.0;
};

class AsyncSourcePin final : public SourcePinBase, public platform::IAsyncReader {
 public:
  AsyncSourcePin(SourceFilterBase* filter, KTCriticalSection* filterLock, AsyncReadWorker* worker,
                 const platform::AM_MEDIA_TYPE* filterType);

  platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override;
  uint32_t AddRef() override { return SourcePinBase::AddRef(); }
  uint32_t Release() override { return SourcePinBase::Release(); }

  platform::HRESULT BeginFlush() override { return worker_->beginFlush(); }
  platform::HRESULT EndFlush() override { return worker_->endFlush(); }

  platform::HRESULT checkMediaType(const platform::AM_MEDIA_TYPE& mt) override;
  platform::HRESULT checkConnect(platform::IPin* pin) override;
  platform::HRESULT breakConnect() override;
  platform::HRESULT completeConnect(platform::IPin* pin) override;
  platform::HRESULT getMediaType(int32_t position, platform::AM_MEDIA_TYPE& out) override;

  platform::HRESULT RequestAllocator(platform::IMemAllocator* preferred, platform::ALLOCATOR_PROPERTIES* props,
                                     platform::IMemAllocator** actual) override;
  platform::HRESULT Request(platform::IMediaSample* sample, uintptr_t user) override;
  platform::HRESULT WaitForNext(uint32_t ms, platform::IMediaSample** sample, uintptr_t* user) override;
  platform::HRESULT SyncReadAligned(platform::IMediaSample* sample) override;
  platform::HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) override;
  platform::HRESULT Length(int64_t* total, int64_t* available) override;

 private:
  // The sample's byte range, cut to the stream's end (the sample's stop time follows).
  platform::HRESULT clipRequest(platform::IMediaSample* sample, int64_t& position, int32_t& length, uint8_t*& buffer);

  bool readerQueried_ = false;
  AsyncReadWorker* worker_;
  KTCriticalSection* lock_;
  const platform::AM_MEDIA_TYPE* filterType_;
};

// IEnumMediaTypes over a pin.
class MediaTypeEnumerator final : public platform::SimpleObject<platform::IEnumMediaTypes> {
 public:
  MediaTypeEnumerator(SourcePinBase* pin, int32_t position);
  ~MediaTypeEnumerator() override;
  platform::HRESULT Next(uint32_t n, platform::AM_MEDIA_TYPE** types, uint32_t* fetched) override;
  platform::HRESULT Skip(uint32_t n) override;
  platform::HRESULT Reset() override;
  platform::HRESULT Clone(platform::IEnumMediaTypes** out) override;

 private:
  bool answers(const platform::IID& iid) const override { return iid == platform::IID_IEnumMediaTypes; }
  SourcePinBase* pin_;
  int32_t position_;
  int32_t version_;
};
