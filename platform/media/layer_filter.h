// The common part of the layer's own filters (the parser behind a source pin, the effect
// wrapper): reference count, state, graph membership and name, and a pin enumerator.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/guids.h"
#include "platform/media/interfaces.h"
#include "platform/media/simple_object.h"

namespace platform {

class LayerFilter : public IBaseFilter {
 public:
  explicit LayerFilter(const CLSID& clsid) : clsid_(clsid) {}
  virtual ~LayerFilter() = default;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(ReferenceTime start) override;
  HRESULT GetState(uint32_t ms, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** out) override;
  HRESULT FindPin(const WCHAR* id, IPin** out) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, const WCHAR* name) override;
  HRESULT QueryVendorInfo(WCHAR**) override { return E_NOTIMPL; }

 protected:
  // Further interfaces of a derived filter; null for none.
  virtual void* extraInterface(const IID&) { return nullptr; }
  virtual std::vector<IPin*> pins() { return {}; }
  std::mutex lock_;
  FILTER_STATE state_ = State_Stopped;
  IFilterGraph* graph_ = nullptr;  // not referenced

 private:
  std::atomic<uint32_t> count_{1};
  CLSID clsid_;
  std::u16string name_;
  ComPtr<IReferenceClock> clock_;
};

// IEnumPins over a fixed list of pins of one filter.
class PinListEnumerator final : public SimpleObject<IEnumPins> {
 public:
  PinListEnumerator(IBaseFilter* owner, std::vector<IPin*> pins, size_t position = 0);
  ~PinListEnumerator() override;
  HRESULT Next(uint32_t n, IPin** pins, uint32_t* fetched) override;
  HRESULT Skip(uint32_t n) override;
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumPins** out) override;

 private:
  bool answers(const IID& iid) const override { return iid == IID_IEnumPins; }
  IBaseFilter* owner_;
  std::vector<IPin*> pins_;
  size_t position_;
};

}  // namespace platform
