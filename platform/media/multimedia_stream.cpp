// The multimedia stream over a graph: its state is the graph's run or stop, its seek the graph's
// position, and its end-of-stream event the graph's completion or a loop's join.
#include <new>

#include "platform/media/dmo.h"
#include "platform/media/filter_graph.h"
#include "platform/media/simple_object.h"

namespace platform {
namespace {

class AMMultiMediaStream final : public SimpleObject<IAMMultiMediaStream> {
 public:

  HRESULT Initialize(STREAM_TYPE type, uint32_t, IGraphBuilder* graph) override {
    if (type != STREAMTYPE_READ) return E_INVALIDARG;
    if (graph_) return E_UNEXPECTED;
    if (!graph) {
      graph_ = ComPtr<IGraphBuilder>::adopt(new (std::nothrow) FilterGraph);
    } else {
      graph_ = ComPtr<IGraphBuilder>(graph);
    }
    filterGraph_ = FilterGraph::of(graph_.get());
    return filterGraph_ ? S_OK : E_NOINTERFACE;
  }
  HRESULT GetFilterGraph(IGraphBuilder** graph) override {
    if (!graph) return E_POINTER;
    *graph = ComPtr<IGraphBuilder>(graph_).detach();
    return *graph ? S_OK : E_UNEXPECTED;
  }
  // The primary audio (or video) of the graph is the stream; there is nothing to add to it.
  HRESULT AddMediaStream(IUnknown*, const GUID* purposeId, uint32_t, IUnknown** out) override {
    if (out) *out = nullptr;
    if (!filterGraph_) return E_UNEXPECTED;
    if (!purposeId || !(*purposeId == MSPID_PrimaryAudio || *purposeId == MSPID_PrimaryVideo)) return E_INVALIDARG;
    return S_OK;
  }
  HRESULT GetState(STREAM_STATE* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT SetState(STREAM_STATE state) override {
    if (!filterGraph_) return E_UNEXPECTED;
    const HRESULT h = state == STREAMSTATE_RUN ? filterGraph_->Run(0) : filterGraph_->Stop();
    if (succeeded(h)) state_ = state;
    return h;
  }
  HRESULT GetTime(ReferenceTime* time) override {
    if (!filterGraph_) return E_UNEXPECTED;
    return filterGraph_->GetCurrentPosition(time);
  }
  HRESULT GetDuration(ReferenceTime* duration) override {
    if (!filterGraph_) return E_UNEXPECTED;
    return filterGraph_->GetDuration(duration);
  }
  HRESULT Seek(ReferenceTime time) override {
    if (!filterGraph_) return E_UNEXPECTED;
    return filterGraph_->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  HRESULT GetEndOfStreamEventHandle(Event** handle) override {
    if (!handle) return E_POINTER;
    if (!filterGraph_) return E_UNEXPECTED;
    *handle = &filterGraph_->endOfStreamEvent();
    return S_OK;
  }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IAMMultiMediaStream || iid == IID_IMultiMediaStream; }
  ComPtr<IGraphBuilder> graph_;
  FilterGraph* filterGraph_ = nullptr;
  STREAM_STATE state_ = STREAMSTATE_STOP;
};

template <class T>
HRESULT make(const IID& iid, void** out) {
  auto* object = new (std::nothrow) T;
  if (!object) return E_OUTOFMEMORY;
  const HRESULT h = object->QueryInterface(iid, out);
  object->Release();
  return h;
}

}  // namespace

HRESULT coCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return hr(0x80040110);  // CLASS_E_NOAGGREGATION
  if (clsid == CLSID_FilterGraph) return make<FilterGraph>(iid, out);
  if (clsid == CLSID_AMMultiMediaStream) return make<AMMultiMediaStream>(iid, out);
  if (clsid == CLSID_DMOWrapperFilter) return createDmoWrapperFilter(iid, out);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace platform
