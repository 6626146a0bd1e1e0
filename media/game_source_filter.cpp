#include "media/game_source_filter.h"

#include <new>

#include "platform/media/guids.h"

using namespace platform;

SourceFilterBase::SourceFilterBase(KTCriticalSection* lock, const CLSID& clsid) : lock_(lock), clsid_(clsid) {}

SourceFilterBase::~SourceFilterBase() {
  if (clock_) clock_->Release();
}

HRESULT SourceFilterBase::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist || iid == IID_IUnknown) {
    *out = static_cast<IBaseFilter*>(this);
  } else if (iid == IID_IAMovieSetup) {
    *out = static_cast<IAMovieSetup*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT SourceFilterBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT SourceFilterBase::Stop() {
  KTScopedLock guard(lock_);
  HRESULT result = S_OK;
  if (state_ != State_Stopped) {
    for (int32_t i = 0; i < pinCount(); ++i) {
      SourcePinBase* p = pin(i);
      if (p && p->isConnected()) {
        if (HRESULT h = p->inactive(); failed(h) && succeeded(result)) result = h;
      }
    }
  }
  state_ = State_Stopped;
  return result;
}

HRESULT SourceFilterBase::Pause() {
  KTScopedLock guard(lock_);
  if (state_ == State_Stopped) {
    for (int32_t i = 0; i < pinCount(); ++i) {
      SourcePinBase* p = pin(i);
      if (p && p->isConnected()) {
        if (HRESULT h = p->active(); failed(h)) return h;
      }
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT SourceFilterBase::Run(ReferenceTime start) {
  KTScopedLock guard(lock_);
  start_ = start;
  if (state_ == State_Stopped) {
    if (HRESULT h = Pause(); failed(h)) return h;
  }
  if (state_ != State_Running) {
    for (int32_t i = 0; i < pinCount(); ++i) {
      SourcePinBase* p = pin(i);
      if (p && p->isConnected()) {
        if (HRESULT h = p->run(start); failed(h)) return h;
      }
    }
  }
  state_ = State_Running;
  return S_OK;
}

HRESULT SourceFilterBase::GetState(uint32_t, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT SourceFilterBase::SetSyncSource(IReferenceClock* clock) {
  KTScopedLock guard(lock_);
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT SourceFilterBase::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  KTScopedLock guard(lock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT SourceFilterBase::EnumPins(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) PinEnumerator(this);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT SourceFilterBase::FindPin(const WCHAR* id, IPin** out) {
  if (!out) return E_POINTER;
  KTScopedLock guard(lock_);
  *out = nullptr;
  for (int32_t i = 0; id && i < pinCount(); ++i) {
    SourcePinBase* p = pin(i);
    if (p && p->name() == std::u16string_view(id)) {
      p->AddRef();
      *out = p;
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT SourceFilterBase::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  copyWide(info->achName, 128, hasName_ ? name_.c_str() : u"");
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT SourceFilterBase::JoinFilterGraph(IFilterGraph* graph, const WCHAR* name) {
  KTScopedLock guard(lock_);
  graph_ = graph;
  sink_ = nullptr;
  if (graph) {
    void* sink = nullptr;
    if (succeeded(graph->QueryInterface(IID_IMediaEventSink, &sink)) && sink) {
      sink_ = static_cast<IMediaEventSink*>(sink);
      sink_->Release();  // kept without a reference: the graph outlives its filters' membership
    }
  }
  hasName_ = name != nullptr;
  name_ = name ? std::u16string(name) : std::u16string();
  return S_OK;
}

HRESULT SourceFilterBase::streamTime(ReferenceTime* t) {
  if (!t) return E_POINTER;
  KTScopedLock guard(lock_);
  if (!clock_) return VFW_E_NO_CLOCK;
  ReferenceTime now = 0;
  if (HRESULT h = clock_->GetTime(&now); failed(h)) return h;
  *t = now - start_;
  return S_OK;
}

AsyncSourceFilter::AsyncSourceFilter(ReaderStream* stream, const CLSID& clsid)
    : SourceFilterBase(&filterLock_, clsid),
      worker_(std::make_unique<AsyncReadWorker>(stream)),
      pin_(std::make_unique<AsyncSourcePin>(this, &filterLock_, worker_.get(), &mediaType_)) {}

AsyncSourceFilter::~AsyncSourceFilter() {
  MediaTypeValue::free(mediaType_);
  pin_.reset();
  worker_.reset();
}

GameSourceFilter::GameSourceFilter(GameFileStream* stream, HRESULT* hr) : AsyncSourceFilter(stream, CLSID_AsyncReader) {
  const HRESULT h = MediaTypeValue::copy(mediaType_, stream->mediaType());
  if (hr) *hr = h;
}

PinEnumerator::PinEnumerator(SourceFilterBase* filter)
    : filter_(filter), pinCount_(filter->pinCount()), version_(filter->pinVersion()) {
  filter_->AddRef();
}

PinEnumerator::~PinEnumerator() { filter_->Release(); }

HRESULT PinEnumerator::Next(uint32_t n, IPin** pins, uint32_t* fetched) {
  if (!pins) return E_POINTER;
  if (!fetched && n > 1) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (filter_->pinVersion() != version_) {
    version_ = filter_->pinVersion();
    pinCount_ = filter_->pinCount();
    position_ = 0;
  }
  uint32_t got = 0;
  while (got < n && position_ < pinCount_) {
    SourcePinBase* p = filter_->pin(position_++);
    if (!p) return VFW_E_ENUM_OUT_OF_SYNC;
    if (returned_.contains(p)) continue;
    if (!returned_.addTail(p)) return E_OUTOFMEMORY;
    p->AddRef();
    pins[got++] = p;
  }
  if (fetched) *fetched = got;
  return got == n ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(uint32_t n) {
  if (filter_->pinVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  if (uint32_t(pinCount_ - position_) < n) return S_FALSE;
  position_ += int32_t(n);
  return S_OK;
}

HRESULT PinEnumerator::Reset() {
  version_ = filter_->pinVersion();
  pinCount_ = filter_->pinCount();
  position_ = 0;
  returned_.removeAll();
  return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (filter_->pinVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  auto* copy = new (std::nothrow) PinEnumerator(filter_);
  if (!copy) return E_OUTOFMEMORY;
  copy->position_ = position_;
  copy->pinCount_ = pinCount_;
  copy->version_ = version_;
  if (!returned_.copyTo(copy->returned_)) {
    copy->Release();
    return E_OUTOFMEMORY;
  }
  *out = copy;
  return S_OK;
}
