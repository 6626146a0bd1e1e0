// The program's own source filter: an asynchronous-reader filter over one ReaderStream with one
// output pin "Output" (AsyncSourcePin) and a read worker. Graphs pull the stream's bytes through
// the pin's IAsyncReader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/kt_critical_section.h"
#include "media/async_read_worker.h"
#include "media/async_source_pin.h"
#include "media/game_file_stream.h"
#include "media/media_object_base.h"
#include "media/pointer_list.h"
#include "platform/media/interfaces.h"

// The filter state every source filter shares.
class SourceFilterBase : public MediaObjectBase, public platform::IBaseFilter, public platform::IAMovieSetup {
 public:
  SourceFilterBase(KTCriticalSection* lock, const platform::CLSID& clsid);
  ~SourceFilterBase() override;

  platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override;
  uint32_t AddRef() override { return nonDelegatingAddRef(); }
  uint32_t Release() override { return nonDelegatingRelease(); }

  platform::HRESULT GetClassID(platform::CLSID* clsid) override;
  platform::HRESULT Stop() override;
  platform::HRESULT Pause() override;
  platform::HRESULT Run(platform::ReferenceTime start) override;
  // The state at once; the time-out is not used.
  platform::HRESULT GetState(uint32_t ms, platform::FILTER_STATE* state) override;
  platform::HRESULT SetSyncSource(platform::IReferenceClock* clock) override;
  platform::HRESULT GetSyncSource(platform::IReferenceClock** clock) override;
  platform::HRESULT EnumPins(platform::IEnumPins** out) override;
  platform::HRESULT FindPin(const platform::WCHAR* id, platform::IPin** out) override;
  platform::HRESULT QueryFilterInfo(platform::FILTER_INFO* info) override;
  platform::HRESULT JoinFilterGraph(platform::IFilterGraph* graph, const platform::WCHAR* name) override;
  platform::HRESULT QueryVendorInfo(platform::WCHAR**) override { return platform::E_NOTIMPL; }
  platform::HRESULT Register() override { return platform::S_OK; }
  platform::HRESULT Unregister() override { return platform::S_OK; }

  // VFW_E_NO_CLOCK without a clock, else the clock's time less the run's start.
  virtual platform::HRESULT streamTime(platform::ReferenceTime* t);
  virtual int32_t pinVersion() { return 1; }
  virtual int32_t pinCount() = 0;
  virtual SourcePinBase* pin(int32_t n) = 0;
  virtual const void* setupData() { return nullptr; }

  platform::FILTER_STATE state() const { return state_; }
  platform::IMediaEventSink* eventSink() const { return sink_; }
  platform::IFilterGraph* graph() const { return graph_; }

 protected:
  KTCriticalSection* lock_;

 private:
  platform::CLSID clsid_;
  platform::FILTER_STATE state_ = platform::State_Stopped;
  platform::ReferenceTime start_ = 0;
  platform::IReferenceClock* clock_ = nullptr;
  platform::IFilterGraph* graph_ = nullptr;      // not referenced
  platform::IMediaEventSink* sink_ = nullptr;    // not referenced
  std::u16string name_;
  bool hasName_ = false;
};

class AsyncSourceFilter : public SourceFilterBase {
 public:
  AsyncSourceFilter(ReaderStream* stream, const platform::CLSID& clsid);
  // Frees the media type, destroys the pin, stops and joins the worker.
  ~AsyncSourceFilter() override;

  int32_t pinCount() override { return 1; }
  SourcePinBase* pin(int32_t n) override { return n == 0 ? pin_.get() : nullptr; }
  // Runs the pin's connection to a receiving pin.
  platform::HRESULT connect(platform::IPin* receivePin, const platform::AM_MEDIA_TYPE* mt) {
    return pin_->Connect(receivePin, mt);
  }
  AsyncSourcePin* outputPin() const { return pin_.get(); }
  const platform::AM_MEDIA_TYPE& mediaType() const { return mediaType_; }

 protected:
  platform::AM_MEDIA_TYPE mediaType_;

 private:
  KTCriticalSection filterLock_;
  std::unique_ptr<AsyncReadWorker> worker_;
  std::unique_ptr<AsyncSourcePin> pin_;
};

class GameSourceFilter final : public AsyncSourceFilter {
 public:
  // Copies the stream's media type; hr receives the result (E_OUTOFMEMORY when it cannot).
  GameSourceFilter(GameFileStream* stream, platform::HRESULT* hr);
};

// IEnumPins over a source filter; it notices a change of the filter's pin version.
class PinEnumerator final : public platform::SimpleObject<platform::IEnumPins> {
 public:
  explicit PinEnumerator(SourceFilterBase* filter);
  ~PinEnumerator() override;
  platform::HRESULT Next(uint32_t n, platform::IPin** pins, uint32_t* fetched) override;
  platform::HRESULT Skip(uint32_t n) override;
  platform::HRESULT Reset() override;
  platform::HRESULT Clone(platform::IEnumPins** out) override;

 private:
  bool answers(const platform::IID& iid) const override { return iid == platform::IID_IEnumPins; }
  SourceFilterBase* filter_;
  int32_t position_ = 0;
  int32_t pinCount_;
  int32_t version_;
  PointerList returned_;
};
