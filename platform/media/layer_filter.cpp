#include "platform/media/layer_filter.h"

#include <new>

namespace platform {

HRESULT LayerFilter::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist || iid == IID_IUnknown) {
    *out = static_cast<IBaseFilter*>(this);
  } else if (void* extra = extraInterface(iid)) {
    *out = extra;
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT LayerFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT LayerFilter::Stop() {
  std::lock_guard l(lock_);
  state_ = State_Stopped;
  return S_OK;
}

HRESULT LayerFilter::Pause() {
  std::lock_guard l(lock_);
  state_ = State_Paused;
  return S_OK;
}

HRESULT LayerFilter::Run(ReferenceTime) {
  std::lock_guard l(lock_);
  state_ = State_Running;
  return S_OK;
}

HRESULT LayerFilter::GetState(uint32_t, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard l(lock_);
  *state = state_;
  return S_OK;
}

HRESULT LayerFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard l(lock_);
  clock_ = ComPtr<IReferenceClock>(clock);
  return S_OK;
}

HRESULT LayerFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard l(lock_);
  *clock = ComPtr<IReferenceClock>(clock_).detach();
  return S_OK;
}

HRESULT LayerFilter::EnumPins(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) PinListEnumerator(this, pins());
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT LayerFilter::FindPin(const WCHAR* id, IPin** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (IPin* p : pins()) {
    PIN_INFO info;
    if (succeeded(p->QueryPinInfo(&info))) {
      if (info.pFilter) info.pFilter->Release();
      if (id && std::u16string_view(info.achName) == id) {
        p->AddRef();
        *out = p;
        return S_OK;
      }
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT LayerFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard l(lock_);
  copyWide(info->achName, 128, name_.c_str());
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT LayerFilter::JoinFilterGraph(IFilterGraph* graph, const WCHAR* name) {
  std::lock_guard l(lock_);
  graph_ = graph;
  name_ = name ? std::u16string(name) : std::u16string();
  return S_OK;
}

PinListEnumerator::PinListEnumerator(IBaseFilter* owner, std::vector<IPin*> pins, size_t position)
    : owner_(owner), pins_(std::move(pins)), position_(position) {
  owner_->AddRef();
}

PinListEnumerator::~PinListEnumerator() { owner_->Release(); }

HRESULT PinListEnumerator::Next(uint32_t n, IPin** pins, uint32_t* fetched) {
  if (!pins) return E_POINTER;
  if (!fetched && n > 1) return E_INVALIDARG;
  uint32_t got = 0;
  while (got < n && position_ < pins_.size()) {
    pins[got] = pins_[position_++];
    pins[got++]->AddRef();
  }
  if (fetched) *fetched = got;
  return got == n ? S_OK : S_FALSE;
}

HRESULT PinListEnumerator::Skip(uint32_t n) {
  if (pins_.size() - position_ < n) return S_FALSE;
  position_ += n;
  return S_OK;
}

HRESULT PinListEnumerator::Clone(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) PinListEnumerator(owner_, pins_, position_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform
